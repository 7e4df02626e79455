#pragma once
// The sealed form of one signal payload: what travels, base64url-encoded, after "enc-v1:". Its JSON is
// the compact record {"version":1,"ephemeral_key":[..32 numbers..],"nonce":[..24..],"ciphertext":[..]},
// read by the common record rules (any version number 0-255 reads; open() refuses all but 1).

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/core/bytes.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::signal_crypto {

inline constexpr std::uint8_t envelope_version = 1;
inline constexpr std::size_t ephemeral_key_length = 32;
inline constexpr std::size_t nonce_length = 24;
inline constexpr std::size_t tag_length = 16;

struct Envelope {
    std::uint8_t version = envelope_version;
    std::array<std::uint8_t, ephemeral_key_length> ephemeral_key{};
    std::array<std::uint8_t, nonce_length> nonce{};
    Bytes ciphertext;  // encrypted plaintext followed by the tag

    bool operator==(const Envelope&) const = default;
};

constexpr auto json_record(const Envelope*) {
    return json::record("Envelope", json::field("version", &Envelope::version),
                        json::field("ephemeral_key", &Envelope::ephemeral_key), json::field("nonce", &Envelope::nonce),
                        json::field("ciphertext", &Envelope::ciphertext));
}

}  // namespace kestrion::signal_crypto
