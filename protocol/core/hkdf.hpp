#pragma once
// HKDF with HMAC-SHA256 (RFC 5869), built on libsodium's HMAC because libsodium 1.0.18 has no HKDF.
// Shared by every end-to-end construction of the client (signal sealing, voice keys, the control
// handshake): each derives its keys with its own versioned label as `info`.
//
// Usage:
//     SecretArray<32> key;
//     if (!hkdf_sha256(salt, shared_secret.span(), as_bytes("my-label-v1"), key.span())) ...
//
// The pseudorandom key and every intermediate block are wiped before these functions return.
// Nothing here throws; the only failure is an output longer than RFC 5869 allows (255 blocks).

#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/core/bytes.hpp"
#include "protocol/core/secret_bytes.hpp"

namespace kestrion {

inline constexpr std::size_t hkdf_sha256_hash_length = 32;
inline constexpr std::size_t hkdf_sha256_max_output = 255 * hkdf_sha256_hash_length;

// Extract step: PRK = HMAC-SHA256(salt, input key material). An empty salt stands for 32 zero bytes,
// as RFC 5869 defines.
SecretArray<hkdf_sha256_hash_length> hkdf_sha256_extract(ByteView salt, ByteView input_key_material);

// Expand step: fills `output` (up to hkdf_sha256_max_output bytes) from the pseudorandom key and `info`.
// Returns false, with `output` zeroed, when the output is longer than that.
[[nodiscard]] bool hkdf_sha256_expand(std::span<const std::uint8_t, hkdf_sha256_hash_length> pseudorandom_key,
                                      ByteView info, std::span<std::uint8_t> output);

// Extract then expand.
[[nodiscard]] bool hkdf_sha256(ByteView salt, ByteView input_key_material, ByteView info,
                               std::span<std::uint8_t> output);

}  // namespace kestrion
