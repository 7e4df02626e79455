#pragma once
// The two signed messages of the direct-link handshake, carried as compact JSON, one per datagram:
//
//     {"version":1,"request_id":"<uuid>","initiator_identity":[32 numbers],"ephemeral_key":[32 numbers],
//      "signature":[64 numbers]}
//
// An answer has "responder_identity" in place of "initiator_identity". Reading takes the keys in any
// order, skips unknown ones, refuses repeated and missing ones and also takes the five values as an
// array in field order. A signature of any length reads; only 64 bytes can verify.

#include <array>
#include <cstdint>
#include <vector>

#include "protocol/core/uuid.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::control_handshake {

inline constexpr std::uint8_t handshake_version = 1;

struct Offer {
    std::uint8_t version = handshake_version;
    Uuid request_id;
    std::array<std::uint8_t, 32> initiator_identity{};
    std::array<std::uint8_t, 32> ephemeral_key{};
    std::vector<std::uint8_t> signature;
    friend bool operator==(const Offer&, const Offer&) = default;
};

constexpr auto json_record(const Offer*) {
    return json::record("Offer", json::field("version", &Offer::version),
                        json::field("request_id", &Offer::request_id),
                        json::field("initiator_identity", &Offer::initiator_identity),
                        json::field("ephemeral_key", &Offer::ephemeral_key),
                        json::field("signature", &Offer::signature));
}

struct Answer {
    std::uint8_t version = handshake_version;
    Uuid request_id;
    std::array<std::uint8_t, 32> responder_identity{};
    std::array<std::uint8_t, 32> ephemeral_key{};
    std::vector<std::uint8_t> signature;
    friend bool operator==(const Answer&, const Answer&) = default;
};

constexpr auto json_record(const Answer*) {
    return json::record("Answer", json::field("version", &Answer::version),
                        json::field("request_id", &Answer::request_id),
                        json::field("responder_identity", &Answer::responder_identity),
                        json::field("ephemeral_key", &Answer::ephemeral_key),
                        json::field("signature", &Answer::signature));
}

}  // namespace kestrion::control_handshake
