/*
 * Seals a signal payload to a recipient's Ed25519 identity and opens it with the matching signing
 * key. Both directions convert the identity to X25519, agree on a shared secret with a one-time
 * key and derive the envelope key from it through one common path. The server id, kind and
 * recipient are authenticated as additional data but not stored in the envelope, so the opener
 * must already know the same values.
 */
#include "protocol/signal_crypto/signal_crypto.hpp"

#include <algorithm>

#include <sodium.h>

#include "protocol/core/hkdf.hpp"
#include "protocol/core/sodium_init.hpp"

namespace kestrion::signal_crypto {
namespace {

static_assert(tag_length == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(nonce_length == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(key_length == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

constexpr std::size_t kind_length_bytes = 4;

// X25519 agreement followed by the key derivation; the raw shared secret is dropped (and wiped) as soon
// as the key is derived from it.
Result<EnvelopeKey> agree_key(const X25519Secret& secret, const X25519PublicKey& peer,
                              const X25519PublicKey& ephemeral, const X25519PublicKey& recipient) {
    const X25519Secret shared = x25519_shared_secret(secret, peer);
    return derive_key(shared.span(), ephemeral, recipient);
}

}  // namespace

// Joins label, server id, kind length, kind and recipient key, in that order. Sealer and opener
// must produce identical bytes, and both pass the recipient in its Ed25519 form, not the converted
// one.
Bytes additional_data(ServerId server_id, std::string_view kind, const PublicKey& recipient) {
    const auto kind_length = static_cast<std::uint32_t>(kind.size());
    Bytes data(additional_data_label.size() + server_id.size() + kind_length_bytes + kind.size() + recipient.size());
    auto out = std::copy(additional_data_label.begin(), additional_data_label.end(), data.begin());
    out = std::copy(server_id.begin(), server_id.end(), out);
    // Writes the length as four big-endian bytes, so a 5-byte kind is preceded by 0, 0, 0, 5. This
    // fixes where the variable-length kind ends and the key begins.
    for (int shift = 24; shift >= 0; shift -= 8) *out++ = static_cast<std::uint8_t>(kind_length >> shift);
    out = std::copy(kind.begin(), kind.end(), out);
    std::copy(recipient.begin(), recipient.end(), out);
    return data;
}

Result<EnvelopeKey> derive_key(std::span<const std::uint8_t, x25519_key_length> shared,
                               const X25519PublicKey& ephemeral, const X25519PublicKey& recipient) {
    ensure_sodium();
    // An all-zero secret results when the peer's point has small order. It would be the same
    // whatever the private key, so no key may be derived from it.
    if (x25519_is_zero(shared)) return SignalCryptoError::WeakSharedSecret;

    // The salt is the SHA-256 of the ephemeral key followed by the recipient key, tying the
    // derived key to this exact pair. Swapping the two updates would give a different key.
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> salt;
    crypto_hash_sha256_state transcript;
    crypto_hash_sha256_init(&transcript);
    crypto_hash_sha256_update(&transcript, ephemeral.data(), ephemeral.size());
    crypto_hash_sha256_update(&transcript, recipient.data(), recipient.size());
    crypto_hash_sha256_final(&transcript, salt.data());

    EnvelopeKey key;
    if (!hkdf_sha256(salt, shared, as_bytes(key_derivation_label), key.span())) {
        return SignalCryptoError::KeyDerivation;
    }
    return key;
}

Result<Envelope> seal(const PublicKey& recipient, ServerId server_id, std::string_view kind, ByteView plaintext) {
    ensure_sodium();
    // Checked before any key work, so an oversized payload costs no key agreement.
    if (plaintext.size() > max_plaintext_length) return SignalCryptoError::PayloadTooLarge;

    const X25519PublicKey recipient_x = x25519_public_from_ed25519(recipient);
    if (x25519_is_zero(recipient_x)) return SignalCryptoError::InvalidRecipient;

    Envelope envelope;
    // The key is declared outside the block so that it outlives the one-time secret, which is
    // dropped at the closing brace, before encryption starts.
    EnvelopeKey key;
    {
        const X25519Secret one_time = x25519_generate_secret();
        const X25519PublicKey ephemeral = x25519_public_from_secret(one_time);
        // The recipient appears twice: first as the peer of the agreement, then as input to the
        // salt. open() reaches the same shared secret from the other side, with its own secret and
        // the envelope's ephemeral key.
        auto agreed = agree_key(one_time, recipient_x, ephemeral, recipient_x);
        if (!agreed) return agreed.error();
        key = std::move(agreed).value();
        envelope.ephemeral_key = ephemeral;
    }
    randombytes_buf(envelope.nonce.data(), envelope.nonce.size());

    const Bytes aad = additional_data(server_id, kind, recipient);
    // Makes room for the tag, which the cipher appends to the ciphertext; an empty plaintext still
    // gives 16 bytes.
    envelope.ciphertext.resize(plaintext.size() + tag_length);
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(envelope.ciphertext.data(), &written, plaintext.data(),
                                                   plaintext.size(), aad.data(), aad.size(), nullptr,
                                                   envelope.nonce.data(), key.data()) != 0) {
        return SignalCryptoError::AuthenticationFailed;
    }
    envelope.ciphertext.resize(static_cast<std::size_t>(written));
    return envelope;
}

Result<Bytes> open(const SigningKey& identity, ServerId server_id, std::string_view kind, const Envelope& envelope) {
    ensure_sodium();
    // The version is not part of the additional data, so this comparison is the only place where
    // it is enforced.
    if (envelope.version != envelope_version) return SignalCryptoError::UnsupportedVersion;

    EnvelopeKey key;
    {
        // The signing seed is converted to the X25519 secret that matches the public key the
        // sender derived from this identity.
        const X25519Secret own_secret = x25519_secret_from_ed25519_seed(identity.seed().span());
        const X25519PublicKey own_public = x25519_public_from_ed25519(identity.public_key());
        // The ephemeral key is deliberately not vetted: one of small order gives an all-zero shared
        // secret, which derive_key refuses.
        auto agreed = agree_key(own_secret, envelope.ephemeral_key, envelope.ephemeral_key, own_public);
        if (!agreed) return agreed.error();
        key = std::move(agreed).value();
    }

    // Without this test the subtraction below would wrap around for a short ciphertext and request
    // a huge buffer. Exactly 16 bytes is allowed and can open to an empty payload.
    if (envelope.ciphertext.size() < tag_length) return SignalCryptoError::AuthenticationFailed;
    const Bytes aad = additional_data(server_id, kind, identity.public_key());
    Bytes plaintext(envelope.ciphertext.size() - tag_length);
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plaintext.data(), &written, nullptr, envelope.ciphertext.data(),
                                                   envelope.ciphertext.size(), aad.data(), aad.size(),
                                                   envelope.nonce.data(), key.data()) != 0) {
        // A wrong server id, kind, identity or altered byte all end here with the same error, and
        // the plaintext buffer is not returned.
        return SignalCryptoError::AuthenticationFailed;
    }
    plaintext.resize(static_cast<std::size_t>(written));
    return plaintext;
}

}  // namespace kestrion::signal_crypto
