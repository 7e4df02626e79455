#pragma once
// The two-message handshake that opens a direct link. The initiator (the controller, or the sharing
// side of a direct screen share) sends a signed Offer with a fresh X25519 key; the responder checks it
// against the approved request and the peer it expects, answers with a signed Answer and its own fresh
// key; both then hold the same ControlKey. Ephemeral and shared secrets are wiped on every path.
//
//     auto [offer, pending] = create_offer(identity, request_id);          // initiator, sends offer
//     auto accepted = accept_offer(identity, request_id, controller, offer);  // responder, sends answer
//     auto key = finish_offer(std::move(pending), host, accepted->answer);     // initiator
//
// Callers carry the messages (as compact JSON, handshake_messages.hpp) and own resending and time
// limits.

#include <span>

#include "protocol/control_handshake/handshake_error.hpp"
#include "protocol/control_handshake/handshake_messages.hpp"
#include "protocol/core/bytes.hpp"
#include "protocol/core/expected.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/core/x25519_map.hpp"
#include "protocol/remote_input_crypto/control_key.hpp"

namespace kestrion::control_handshake {

// What the initiator keeps between sending its offer and reading the answer. Used once; its secret is
// wiped when it goes away, whether or not an answer came.
struct PendingOffer {
    Offer offer;
    X25519Secret ephemeral_secret;

    PendingOffer(Offer sent, X25519Secret secret) : offer(std::move(sent)), ephemeral_secret(std::move(secret)) {}
    PendingOffer(PendingOffer&&) noexcept = default;
    PendingOffer& operator=(PendingOffer&&) noexcept = default;
    PendingOffer(const PendingOffer&) = delete;
    PendingOffer& operator=(const PendingOffer&) = delete;
};

struct CreatedOffer {
    Offer offer;
    PendingOffer pending;
};

struct AcceptedOffer {
    Answer answer;
    ControlKey key;
};

CreatedOffer create_offer(const SigningKey& identity, const Uuid& request_id);

// Checks in order: version, request id, the initiator is the expected peer, its signature.
Expected<AcceptedOffer, HandshakeError> accept_offer(const SigningKey& identity, const Uuid& request_id,
                                                     const PublicKey& expected_initiator, const Offer& offer);

// Checks in order: version, request id, the responder is the expected peer, its signature.
Expected<ControlKey, HandshakeError> finish_offer(PendingOffer pending, const PublicKey& expected_responder,
                                                  const Answer& answer);

// InvalidIdentity when the identity is no point encoding; InvalidSignature when the signature is not
// 64 bytes or does not verify (libsodium's check, which also refuses keys and signature points of
// small order: no honest identity has one, and any signature verifies under some of them).
Expected<void, HandshakeError> verify(std::span<const std::uint8_t, 32> identity, ByteView message,
                                      ByteView signature);

// HKDF-SHA256 of the shared secret, salted with the SHA-256 of the answer transcript; WeakSharedSecret
// for the all-zero secret of a small-order ephemeral key.
Expected<ControlKey, HandshakeError> derive_key(const X25519Secret& shared_secret, const Offer& offer,
                                                const Answer& answer);

}  // namespace kestrion::control_handshake
