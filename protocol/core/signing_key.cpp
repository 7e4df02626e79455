/*
 * Creates Ed25519 key pairs, signs with them and verifies signatures through libsodium. Every new
 * key passes through from_seed, which fills the seed, secret and public key together, so the three
 * match.
 */
#include "protocol/core/signing_key.hpp"

#include <sodium.h>

#include "protocol/core/base64.hpp"
#include "protocol/core/sodium_init.hpp"

namespace kestrion {

SigningKey SigningKey::from_seed(std::span<const std::uint8_t, 32> seed) {
    ensure_sodium();
    SigningKey key;
    std::copy(seed.begin(), seed.end(), key.seed_.data());
    crypto_sign_seed_keypair(key.public_key_.data(), key.secret_.data(), key.seed_.data());
    return key;
}

SigningKey SigningKey::generate() {
    ensure_sodium();
    // This local seed is wiped on return; from_seed keeps its own copy.
    SecretArray<32> seed;
    randombytes_buf(seed.data(), seed.size());
    return from_seed(seed.span());
}

Signature SigningKey::sign(ByteView message) const {
    Signature signature;
    // Needs no ensure_sodium call, because from_seed made it before the key existed.
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_.data());
    return signature;
}

// 32 bytes are ten groups of three plus two bytes: 40 + 3 = 43 characters.
std::string SigningKey::public_key_text() const { return base64url_encode(public_key_); }

bool verify_signature(const PublicKey& key, ByteView message, const Signature& signature) {
    ensure_sodium();
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

}  // namespace kestrion
