/*
 * Draws a voice key from a random source, derives a short identifier from it and prints a fixed
 * text in its place.
 */
#include "protocol/voice_crypto/voice_key.hpp"

#include <algorithm>
#include <ostream>

#include <sodium.h>

#include "protocol/core/sodium_init.hpp"

namespace kestrion {

VoiceKey VoiceKey::generate(const RandomSource& random) {
    SecretArray<voice_key_length> bytes;
    random(bytes.span());
    return VoiceKey(bytes.span());
}

VoiceKeyId VoiceKey::id() const {
    // Needed here because a key drawn from a caller's own random source may not have touched
    // libsodium yet.
    ensure_sodium();
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), bytes_.data(), bytes_.size());
    VoiceKeyId id{};
    std::copy_n(digest.begin(), id.size(), id.begin());
    return id;
}

std::ostream& operator<<(std::ostream& stream, const VoiceKey&) { return stream << "VoiceKey([REDACTED])"; }

}  // namespace kestrion
