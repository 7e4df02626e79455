#pragma once
// The sealed form of one signal payload: what travels, base64url-encoded, after "enc-v1:".

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/core/bytes.hpp"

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

}  // namespace kestrion::signal_crypto
