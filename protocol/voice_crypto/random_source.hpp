#pragma once
// Where the voice layer draws its keys, ephemeral secrets and nonces. Production code always uses the
// operating system's secure random source; tests hand in a fixed byte stream so that a whole key
// exchange can be replayed byte for byte by an independent implementation.

#include <cstdint>
#include <functional>
#include <span>

namespace kestrion {

using RandomSource = std::function<void(std::span<std::uint8_t>)>;

// Fills the bytes from the operating system's secure random source (libsodium's randombytes_buf).
void system_random(std::span<std::uint8_t> bytes);

}  // namespace kestrion
