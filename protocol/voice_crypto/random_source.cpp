/*
 * Calls ensure_sodium before libsodium fills the caller's whole buffer with random bytes.
 */
#include "protocol/voice_crypto/random_source.hpp"

#include <sodium.h>

#include "protocol/core/sodium_init.hpp"

namespace kestrion {

void system_random(std::span<std::uint8_t> bytes) {
    ensure_sodium();
    randombytes_buf(bytes.data(), bytes.size());
}

}  // namespace kestrion
