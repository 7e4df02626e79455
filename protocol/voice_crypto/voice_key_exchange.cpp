/*
 * Moves a voice key from one member to another through a signed request and a signed, encrypted
 * envelope. request_key makes a one-time X25519 key pair, signs the public half and keeps the
 * secret; seal_key checks that request, agrees a secret using a fresh key pair of its own and
 * encrypts the voice key; open_key repeats the agreement with the kept secret and decrypts. Both
 * sides must build identical bytes in request_transcript, envelope_aad and derive_wrapping_key, or
 * signature checks and decryption fail.
 */
#include "protocol/voice_crypto/voice_key_exchange.hpp"

#include <algorithm>
#include <string_view>

#include <sodium.h>

#include "protocol/core/hkdf.hpp"
#include "protocol/core/sodium_init.hpp"

namespace kestrion {
namespace {

// The first two labels open the two kinds of signed message, so a signature over a request can't
// pass as one over an envelope. The third is the HKDF info. Changing any of them breaks exchange
// with clients that use the old text.
constexpr std::string_view request_label = "kestrion-voice-key-request-v1";
constexpr std::string_view envelope_label = "kestrion-voice-key-v1";
constexpr std::string_view wrap_label = "kestrion-voice-key-wrap-v1";
static_assert(request_label.size() == 29 && envelope_label.size() == 21 && wrap_label.size() == 26);

constexpr std::size_t signature_length = crypto_sign_BYTES;
// 32 key bytes plus the 16-byte Poly1305 tag: 48 bytes.
constexpr std::size_t wrapped_key_length = voice_key_length + crypto_aead_xchacha20poly1305_ietf_ABYTES;

// Appends fields to a fixed-size buffer; the static_asserts on the lengths keep the layouts honest.
class Writer {
public:
    // Holds only a moving pointer and checks no bounds, so the buffer must have room for
    // everything appended.
    explicit Writer(std::uint8_t* out) : out_(out) {}
    Writer& bytes(ByteView value) {
        out_ = std::copy(value.begin(), value.end(), out_);
        return *this;
    }
    Writer& big_endian(std::uint64_t value) {
        // Writes eight bytes whatever the value: 258 becomes six zero bytes, then 1 and 2.
        for (int shift = 56; shift >= 0; shift -= 8) *out_++ = static_cast<std::uint8_t>(value >> shift);
        return *this;
    }

private:
    std::uint8_t* out_;
};

// "Decodes as a compressed Edwards point": libsodium's point addition decodes both operands the same
// way (any y whose x can be recovered, small-order points included) and fails only when one does not.
bool decodes_as_ed25519_point(const PublicKey& identity) {
    std::array<std::uint8_t, crypto_core_ed25519_BYTES> sum{};
    // Adding the key to itself tests one input only; the sum is discarded.
    return crypto_core_ed25519_add(sum.data(), identity.data(), identity.data()) == 0;
}

bool verify(const PublicKey& identity, ByteView message, const Bytes& signature) {
    // The record's signature is a vector of any length, so this test must come before the copy
    // into the fixed-size array.
    if (signature.size() != signature_length) return false;
    Signature fixed{};
    std::copy(signature.begin(), signature.end(), fixed.begin());
    return verify_signature(identity, message, fixed);
}

X25519Key x25519_public(const SecretArray<32>& secret) {
    X25519Key public_key{};
    // libsodium clamps the scalar itself, so any 32 random bytes serve as a secret.
    crypto_scalarmult_base(public_key.data(), secret.data());
    return public_key;
}

// Also false when the result is all zeros, which libsodium refuses; the caller reports WeakSharedSecret.
bool x25519_shared(const SecretArray<32>& secret, const X25519Key& peer, SecretArray<32>& shared) {
    // A small-order peer key gives zeros whatever the secret is, so such a result would be no
    // secret at all.
    return crypto_scalarmult(shared.data(), secret.data(), peer.data()) == 0 && !sodium_is_zero(shared.data(), 32);
}

// The signed form of an envelope. The additional data and the nonce have fixed lengths, so the
// ciphertext can follow without a length prefix.
Bytes signed_envelope_bytes(const std::array<std::uint8_t, voice_envelope_aad_length>& aad,
                            const VoiceEnvelopeNonce& nonce, ByteView ciphertext) {
    Bytes message;
    message.reserve(aad.size() + nonce.size() + ciphertext.size());
    message.insert(message.end(), aad.begin(), aad.end());
    message.insert(message.end(), nonce.begin(), nonce.end());
    message.insert(message.end(), ciphertext.begin(), ciphertext.end());
    return message;
}

}  // namespace

// The only code besides VoiceKey::generate that makes keys and pending requests.
class VoiceKeyOpener {
public:
    static VoiceKey key(std::span<const std::uint8_t, voice_key_length> bytes) { return VoiceKey(bytes); }
    static PendingVoiceKeyRequest pending(VoiceKeyRequest request, SecretArray<32> secret) {
        return PendingVoiceKeyRequest(std::move(request), std::move(secret));
    }
    // Returns a reference into the pending request, which must outlive its use; the secret is not
    // copied.
    static const SecretArray<32>& secret(const PendingVoiceKeyRequest& pending) { return pending.secret_; }
};

std::array<std::uint8_t, voice_request_transcript_length> request_transcript(const Uuid& channel_id,
                                                                            std::uint64_t epoch,
                                                                            const PublicKey& recipient_identity,
                                                                            const X25519Key& exchange_key) {
    // 117 bytes in all. Every field has a fixed width, so the fields need no separators, and this
    // sum must change together with the writes below.
    static_assert(voice_request_transcript_length == 29 + 16 + 8 + 32 + 32);
    std::array<std::uint8_t, voice_request_transcript_length> transcript{};
    Writer(transcript.data())
        .bytes(as_bytes(request_label))
        .bytes(channel_id.bytes)
        .big_endian(epoch)
        .bytes(recipient_identity)
        .bytes(exchange_key);
    return transcript;
}

// These bytes serve three times: hashed as the HKDF salt, authenticated by the cipher and placed
// first in the signed envelope message. A changed field or order therefore affects all three.
std::array<std::uint8_t, voice_envelope_aad_length> envelope_aad(const Uuid& channel_id, std::uint64_t epoch,
                                                                const PublicKey& sender_identity,
                                                                const PublicKey& recipient_identity,
                                                                const X25519Key& ephemeral_key) {
    static_assert(voice_envelope_aad_length == 21 + 16 + 8 + 32 + 32 + 32);
    std::array<std::uint8_t, voice_envelope_aad_length> aad{};
    Writer(aad.data())
        .bytes(as_bytes(envelope_label))
        .bytes(channel_id.bytes)
        .big_endian(epoch)
        .bytes(sender_identity)
        .bytes(recipient_identity)
        .bytes(ephemeral_key);
    return aad;
}

Expected<SecretArray<32>, VoiceCryptoError> derive_wrapping_key(std::span<const std::uint8_t, 32> shared_secret,
                                                                const Uuid& channel_id, std::uint64_t epoch,
                                                                const PublicKey& sender_identity,
                                                                const PublicKey& recipient_identity,
                                                                const X25519Key& ephemeral_key) {
    ensure_sodium();
    const auto aad = envelope_aad(channel_id, epoch, sender_identity, recipient_identity, ephemeral_key);
    // Hashing the additional data into the salt ties the wrapping key to the channel, the epoch,
    // both identities and the ephemeral key; if one differs, the other side derives another key.
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> salt{};
    crypto_hash_sha256(salt.data(), aad.data(), aad.size());
    SecretArray<32> wrapping_key;
    if (!hkdf_sha256(salt, shared_secret, as_bytes(wrap_label), wrapping_key.span())) {
        return VoiceCryptoError::KeyDerivation;
    }
    return wrapping_key;
}

NewVoiceKeyRequest request_key(const SigningKey& identity, const Uuid& channel_id, std::uint64_t epoch,
                               const RandomSource& random) {
    ensure_sodium();
    SecretArray<32> secret;
    random(secret.span());

    VoiceKeyRequest request;
    request.channel_id = channel_id;
    request.epoch = epoch;
    request.recipient_identity = identity.public_key();
    request.exchange_key = x25519_public(secret);
    // The identity and exchange key must already be set, since the signature covers both. It lets
    // the sealer see that the identity's owner chose this exchange key.
    const Signature signature =
        identity.sign(request_transcript(channel_id, epoch, request.recipient_identity, request.exchange_key));
    request.signature.assign(signature.begin(), signature.end());

    // Copied before the move below empties the request: one copy is for sending, the other stays
    // with the secret so that open_key can compare the reply with it.
    VoiceKeyRequest kept = request;
    return {std::move(request), VoiceKeyOpener::pending(std::move(kept), std::move(secret))};
}

Expected<VoiceKeyEnvelope, VoiceCryptoError> seal_key(const SigningKey& identity, const PublicKey& requester,
                                                      const Uuid& channel_id, std::uint64_t epoch,
                                                      const VoiceKeyRequest& request, const VoiceKey& key,
                                                      const RandomSource& random) {
    ensure_sodium();
    // The plain comparisons come before the curve operations, and the request is verified before
    // any randomness is drawn or the voice key is used.
    if (request.version != voice_key_record_version) return VoiceCryptoError::UnsupportedVersion;
    if (request.recipient_identity != requester) return VoiceCryptoError::WrongRecipient;
    if (request.channel_id != channel_id) return VoiceCryptoError::WrongChannel;
    if (request.epoch != epoch) return VoiceCryptoError::WrongEpoch;
    // Tested apart from the signature so that an undecodable identity is reported as
    // InvalidIdentity, not as InvalidSignature.
    if (!decodes_as_ed25519_point(request.recipient_identity)) return VoiceCryptoError::InvalidIdentity;
    if (request.signature.size() != signature_length) return VoiceCryptoError::InvalidSignature;
    const auto transcript =
        request_transcript(request.channel_id, request.epoch, request.recipient_identity, request.exchange_key);
    if (!verify(request.recipient_identity, transcript, request.signature)) return VoiceCryptoError::InvalidSignature;

    SecretArray<32> ephemeral_secret;
    // A new secret for every envelope. The order of draws matters to a replayed byte stream: first
    // these 32 bytes, then the nonce.
    random(ephemeral_secret.span());
    VoiceKeyEnvelope envelope;
    envelope.channel_id = channel_id;
    envelope.epoch = epoch;
    envelope.sender_identity = identity.public_key();
    envelope.recipient_identity = request.recipient_identity;
    envelope.ephemeral_key = x25519_public(ephemeral_secret);

    SecretArray<32> shared;
    if (!x25519_shared(ephemeral_secret, request.exchange_key, shared)) return VoiceCryptoError::WeakSharedSecret;
    auto wrapping_key = derive_wrapping_key(shared.span(), channel_id, epoch, envelope.sender_identity,
                                            envelope.recipient_identity, envelope.ephemeral_key);
    // Wiped before the result is examined, so a failed derivation takes this step too.
    shared.wipe();
    if (!wrapping_key) return wrapping_key.error();

    random(envelope.nonce);
    const auto aad = envelope_aad(channel_id, epoch, envelope.sender_identity, envelope.recipient_identity,
                                  envelope.ephemeral_key);
    // The cipher writes straight into this buffer, so it must have its full 48 bytes beforehand.
    envelope.ciphertext.resize(wrapped_key_length);
    unsigned long long sealed_length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(envelope.ciphertext.data(), &sealed_length, key.bytes().data(),
                                                   key.bytes().size(), aad.data(), aad.size(), nullptr,
                                                   envelope.nonce.data(), wrapping_key->data()) != 0) {
        return VoiceCryptoError::AuthenticationFailed;
    }
    // Signed last because the signature covers the nonce and ciphertext, which lets the receiver
    // check the sender before decrypting.
    const Signature signature = identity.sign(signed_envelope_bytes(aad, envelope.nonce, envelope.ciphertext));
    envelope.signature.assign(signature.begin(), signature.end());
    return envelope;
}

// Taking the pending request by value lets a caller move it in, so that the one-time secret ends
// with this call, whether it succeeds or fails.
Expected<OpenedVoiceKey, VoiceCryptoError> open_key(PendingVoiceKeyRequest pending, const PublicKey& expected_sender,
                                                    const VoiceKeyEnvelope& envelope) {
    ensure_sodium();
    const VoiceKeyRequest& request = pending.request();
    if (envelope.version != voice_key_record_version) return VoiceCryptoError::UnsupportedVersion;
    // An epoch mismatch is reported as a wrong channel here: to the requester both mean "not my request".
    if (envelope.channel_id != request.channel_id || envelope.epoch != request.epoch) {
        return VoiceCryptoError::WrongChannel;
    }
    // The expected sender comes from the caller, not from the envelope; a valid signature alone
    // would only show that the envelope's named sender signed it.
    if (envelope.sender_identity != expected_sender) return VoiceCryptoError::WrongSender;
    if (envelope.recipient_identity != request.recipient_identity) return VoiceCryptoError::WrongRecipient;
    if (!decodes_as_ed25519_point(envelope.sender_identity)) return VoiceCryptoError::InvalidIdentity;

    const auto aad = envelope_aad(envelope.channel_id, envelope.epoch, envelope.sender_identity,
                                  envelope.recipient_identity, envelope.ephemeral_key);
    if (envelope.signature.size() != signature_length) return VoiceCryptoError::InvalidSignature;
    if (!verify(envelope.sender_identity, signed_envelope_bytes(aad, envelope.nonce, envelope.ciphertext),
                envelope.signature)) {
        return VoiceCryptoError::InvalidSignature;
    }

    SecretArray<32> shared;
    // The kept secret with the envelope's ephemeral key yields the same value that the sealer got
    // from its ephemeral secret and the request's exchange key.
    if (!x25519_shared(VoiceKeyOpener::secret(pending), envelope.ephemeral_key, shared)) {
        return VoiceCryptoError::WeakSharedSecret;
    }
    auto wrapping_key = derive_wrapping_key(shared.span(), envelope.channel_id, envelope.epoch,
                                            envelope.sender_identity, envelope.recipient_identity,
                                            envelope.ephemeral_key);
    shared.wipe();
    if (!wrapping_key) return wrapping_key.error();

    // Guards the unsigned subtraction below: a 10-byte ciphertext would otherwise wrap round to an
    // enormous buffer size.
    if (envelope.ciphertext.size() < crypto_aead_xchacha20poly1305_ietf_ABYTES) {
        return VoiceCryptoError::AuthenticationFailed;
    }
    // A regular 48-byte ciphertext leaves 32 bytes here; one of exactly 16 leaves an empty buffer,
    // which the length test after decryption refuses.
    SecretBuffer opened(envelope.ciphertext.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long opened_length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(opened.data(), &opened_length, nullptr, envelope.ciphertext.data(),
                                                   envelope.ciphertext.size(), aad.data(), aad.size(),
                                                   envelope.nonce.data(), wrapping_key->data()) != 0) {
        return VoiceCryptoError::AuthenticationFailed;
    }
    // The sender may have authenticated a plaintext of another length, and taking the first 32
    // bytes below needs at least that many.
    if (opened.size() != voice_key_length) return VoiceCryptoError::AuthenticationFailed;
    return OpenedVoiceKey{envelope.epoch, VoiceKeyOpener::key(opened.span().first<voice_key_length>())};
}

}  // namespace kestrion
