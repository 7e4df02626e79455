/*
 * Agrees on a shared key by exchanging two signed messages with one-time X25519 keys. The
 * initiator's one-time secret travels from create_offer to finish_offer inside PendingOffer, while
 * the responder makes, uses and drops its own within accept_offer. Both sides check the peer's
 * message with verify before computing a shared secret, then pass that secret to derive_key. They
 * reach the same key only if they hold the same offer and answer values, since transcript_of feeds
 * both the answer's signature and the key derivation. Refusals come back as HandshakeError values.
 */
#include "protocol/control_handshake/control_handshake.hpp"

#include <algorithm>

#include <sodium.h>

#include "protocol/control_handshake/ed25519_encoding.hpp"
#include "protocol/control_handshake/transcripts.hpp"
#include "protocol/core/hkdf.hpp"
#include "protocol/core/sodium_init.hpp"

namespace kestrion::control_handshake {
namespace {

constexpr std::size_t signature_length = crypto_sign_BYTES;

struct EphemeralPair {
    X25519Secret secret;
    X25519PublicKey public_key;
};

EphemeralPair make_ephemeral_pair() {
    X25519Secret secret = x25519_generate_secret();
    const X25519PublicKey public_key = x25519_public_from_secret(secret);
    // The public key is computed before this move, which gives the secret away.
    return {std::move(secret), public_key};
}

std::vector<std::uint8_t> signature_bytes(const Signature& signature) {
    return {signature.begin(), signature.end()};
}

// The signature fields are left out, so accept_offer can call this on an answer it has yet to
// sign, and finish_offer still rebuilds the same bytes.
AnswerTranscript transcript_of(const Offer& offer, const Answer& answer) {
    return answer_transcript(offer.request_id, offer.initiator_identity, offer.ephemeral_key,
                             answer.responder_identity, answer.ephemeral_key);
}

}  // namespace

CreatedOffer create_offer(const SigningKey& identity, const Uuid& request_id) {
    EphemeralPair ephemeral = make_ephemeral_pair();
    Offer offer;
    offer.request_id = request_id;
    offer.initiator_identity = identity.public_key();
    offer.ephemeral_key = ephemeral.public_key;
    const auto transcript = offer_transcript(request_id, offer.initiator_identity, offer.ephemeral_key);
    offer.signature = signature_bytes(identity.sign(transcript));
    // The offer is copied: one to send, one kept, because finish_offer must rebuild the transcript
    // from exactly what was sent.
    return CreatedOffer{offer, PendingOffer(offer, std::move(ephemeral.secret))};
}

Expected<AcceptedOffer, HandshakeError> accept_offer(const SigningKey& identity, const Uuid& request_id,
                                                     const PublicKey& expected_initiator, const Offer& offer) {
    if (offer.version != handshake_version) return HandshakeError::UnsupportedVersion;
    if (offer.request_id != request_id) return HandshakeError::WrongRequest;
    // A valid signature only proves that the sender holds the key it names; this comparison ties
    // that key to the expected peer.
    if (offer.initiator_identity != expected_initiator) return HandshakeError::WrongPeer;
    const auto offered = offer_transcript(offer.request_id, offer.initiator_identity, offer.ephemeral_key);
    if (auto verified = verify(offer.initiator_identity, offered, offer.signature); !verified)
        return verified.error();

    EphemeralPair ephemeral = make_ephemeral_pair();
    Answer answer;
    answer.request_id = offer.request_id;
    answer.responder_identity = identity.public_key();
    answer.ephemeral_key = ephemeral.public_key;
    // Must follow the assignments above, since the transcript reads the identity and one-time key
    // from the answer.
    answer.signature = signature_bytes(identity.sign(transcript_of(offer, answer)));

    const X25519Secret shared = x25519_shared_secret(ephemeral.secret, offer.ephemeral_key);
    auto key = derive_key(shared, offer, answer);
    // An offer can be properly signed and still fail here, when its one-time key leads to an
    // all-zero secret; no answer is returned then.
    if (!key) return key.error();
    return AcceptedOffer{std::move(answer), std::move(*key)};
}

Expected<ControlKey, HandshakeError> finish_offer(PendingOffer pending, const PublicKey& expected_responder,
                                                  const Answer& answer) {
    // `pending` is ours now and is dropped, secret wiped, on every return below.
    if (answer.version != handshake_version) return HandshakeError::UnsupportedVersion;
    if (answer.request_id != pending.offer.request_id) return HandshakeError::WrongRequest;
    if (answer.responder_identity != expected_responder) return HandshakeError::WrongPeer;
    // Uses the stored offer, so an answer signed over any other offer values fails as
    // InvalidSignature.
    if (auto verified = verify(answer.responder_identity, transcript_of(pending.offer, answer), answer.signature);
        !verified)
        return verified.error();
    // X25519 gives both sides the same result from their own secret and the other's public key, so
    // this equals the responder's value.
    const X25519Secret shared = x25519_shared_secret(pending.ephemeral_secret, answer.ephemeral_key);
    return derive_key(shared, pending.offer, answer);
}

Expected<void, HandshakeError> verify(std::span<const std::uint8_t, 32> identity, ByteView message,
                                      ByteView signature) {
    if (!is_ed25519_point_encoding(identity)) return HandshakeError::InvalidIdentity;
    // Must come before the libsodium call, which takes no signature length and would read past the
    // end of a shorter one.
    if (signature.size() != signature_length) return HandshakeError::InvalidSignature;
    ensure_sodium();
    if (crypto_sign_verify_detached(signature.data(), message.data(), message.size(), identity.data()) != 0)
        return HandshakeError::InvalidSignature;
    return {};
}

Expected<ControlKey, HandshakeError> derive_key(const X25519Secret& shared_secret, const Offer& offer,
                                                const Answer& answer) {
    // Checked before derivation, because HKDF would turn an all-zero secret into a normal-looking
    // key.
    if (x25519_is_zero(shared_secret.span())) return HandshakeError::WeakSharedSecret;
    const AnswerTranscript transcript = transcript_of(offer, answer);
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> salt{};
    ensure_sodium();
    // Hashing the transcript into the salt ties the key to this exchange: a different request id,
    // identity or one-time key gives a different key.
    crypto_hash_sha256(salt.data(), transcript.data(), transcript.size());
    SecretArray<control_key_length> key;
    if (!hkdf_sha256(salt, shared_secret.span(), as_bytes(key_label), key.span()))
        return HandshakeError::KeyDerivation;
    return ControlKey(std::move(key));
}

}  // namespace kestrion::control_handshake
