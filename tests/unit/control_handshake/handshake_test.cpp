/*
 * Runs the control handshake between a controller, which creates the offer, and a host, which
 * accepts it and answers; the controller then finishes with that answer and both must hold the
 * same key. The other tests alter one message and check which error comes back. Transcripts are
 * rebuilt and signed here, so a message can be wrong in one respect and still carry a valid
 * signature. Together the tables fix the order of the checks: version, request, peer, signature,
 * then shared secret.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "protocol/control_handshake/control_handshake.hpp"

namespace kestrion::control_handshake {
namespace {

// Transcripts rebuilt here from the layout, so the tests do not lean on the code under test.
Bytes concatenation(std::string_view label, const std::vector<ByteView>& parts) {
    // The parts are joined with no lengths or separators between them, so their order alone gives
    // the layout. Swapping two parts would produce a different message and break the signature.
    Bytes out(label.begin(), label.end());
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The label has 25 bytes, the request id 16 and the two keys 32 each, 105 in all. The case that
// signs 105 bytes of 7 therefore differs from a real transcript in content but not in length.
Bytes offer_transcript_of(const Offer& offer) {
    return concatenation("kestrion-control-offer-v1",
                         {offer.request_id.bytes, offer.initiator_identity, offer.ephemeral_key});
}

// The initiator's identity and ephemeral key come from the offer, not from the answer, which ties
// an answer to one particular offer. If either side saw a different offer key, the signature would
// not verify.
Bytes answer_transcript_of(const Offer& offer, const Answer& answer) {
    return concatenation("kestrion-control-answer-v1",
                         {answer.request_id.bytes, offer.initiator_identity, offer.ephemeral_key,
                          answer.responder_identity, answer.ephemeral_key});
}

// The result is copied into a vector because the messages carry a signature of variable length,
// which lets the cases shorten, extend or empty it.
std::vector<std::uint8_t> sign(const SigningKey& key, const Bytes& message) {
    const auto signature = key.sign(message);
    return {signature.begin(), signature.end()};
}

// This form of std::equal takes its length from the first range only, so it relies on both keys
// having the same size.
bool same_key(const ControlKey& a, const ControlKey& b) {
    return std::equal(a.bytes().span().begin(), a.bytes().span().end(), b.bytes().span().begin());
}

// A point of order 8 on edwards25519, and the X25519 u-coordinate of order 8 from RFC 7748's list.
const std::array<std::uint8_t, 32> small_order_edwards{0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0,
                                                       0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
                                                       0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39,
                                                       0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05};
// X25519 clamps its secret scalars to multiples of 8, so a point of order 8 gives an all-zero
// shared secret whatever the other side's secret is. The expected error therefore does not depend
// on the random keys of a run.
const std::array<std::uint8_t, 32> small_order_montgomery{0xe0, 0xeb, 0x7a, 0x7c, 0x3b, 0x41, 0xb8, 0xae,
                                                          0x16, 0x56, 0xe3, 0xfa, 0xf1, 0x9f, 0xc4, 0x6a,
                                                          0xda, 0x09, 0x8d, 0xeb, 0x9c, 0x32, 0xb1, 0xfd,
                                                          0x86, 0x62, 0x05, 0x16, 0x5f, 0x49, 0xb8, 0x00};

// GoogleTest builds a new fixture for each test, so the three identities are fresh every time and
// no state passes from one test to the next.
class Handshake : public ::testing::Test {
protected:
    SigningKey controller = SigningKey::generate();
    SigningKey host = SigningKey::generate();
    SigningKey stranger = SigningKey::generate();
    Uuid request_id = *Uuid::parse("0b7e4a1c-9f5d-4c2e-8a61-3d2f9e7b5c40");
    // Differs from request_id only in its last digit, so a comparison that stopped before the
    // final byte would miss it.
    Uuid other_request_id = *Uuid::parse("0b7e4a1c-9f5d-4c2e-8a61-3d2f9e7b5c41");

    // An offer re-signed by `signer` after `change`, as an attacker or a confused peer would send it.
    Offer crafted_offer(const std::function<void(Offer&)>& change, const SigningKey* signer) const {
        // The change is applied before signing, so a given signer covers the altered fields and
        // the offer gets past the signature check if that signer matches the identity it claims. A
        // null signer leaves the old signature, or whatever change put there. The pending half is
        // dropped because these offers are never finished.
        Offer offer = create_offer(controller, request_id).offer;
        change(offer);
        if (signer != nullptr) offer.signature = sign(*signer, offer_transcript_of(offer));
        return offer;
    }
};

TEST_F(Handshake, BothSidesDeriveTheSameKey) {
    auto [offer, pending] = create_offer(controller, request_id);
    EXPECT_EQ(offer.version, 1);
    EXPECT_EQ(offer.initiator_identity, controller.public_key());
    EXPECT_EQ(offer.signature.size(), 64u);
    // Verifying against the transcript rebuilt in this file means that a changed label or field
    // order in create_offer fails here, even if accept_offer changed in the same way.
    EXPECT_TRUE(verify_signature(controller.public_key(), offer_transcript_of(offer),
                                 *reinterpret_cast<const Signature*>(offer.signature.data())));

    auto accepted = accept_offer(host, request_id, controller.public_key(), offer);
    ASSERT_TRUE(accepted) << handshake_error_name(accepted.error());
    const Answer& answer = accepted->answer;
    EXPECT_EQ(answer.request_id, request_id);
    EXPECT_EQ(answer.responder_identity, host.public_key());
    EXPECT_TRUE(verify_signature(host.public_key(), answer_transcript_of(offer, answer),
                                 *reinterpret_cast<const Signature*>(answer.signature.data())));

    // finish_offer takes the pending offer by move, along with the host identity the controller
    // expects and the answer received.
    auto key = finish_offer(std::move(pending), host.public_key(), answer);
    ASSERT_TRUE(key) << handshake_error_name(key.error());
    EXPECT_TRUE(same_key(*key, accepted->key));
    // The pending offer was used up: its secret is gone from the moved-from husk too.
    EXPECT_TRUE(x25519_is_zero(pending.ephemeral_secret.span()));  // NOLINT(bugprone-use-after-move)
}

TEST_F(Handshake, EveryOfferIsFresh) {
    const auto first = create_offer(controller, request_id);
    const auto second = create_offer(controller, request_id);
    EXPECT_NE(first.offer.ephemeral_key, second.offer.ephemeral_key);
    // Ed25519 signatures are deterministic, so the two differ only because the new ephemeral key
    // changes the transcript.
    EXPECT_NE(first.offer.signature, second.offer.signature);
    // Accepting the same offer twice gives two answers and two keys.
    auto one = accept_offer(host, request_id, controller.public_key(), first.offer);
    auto two = accept_offer(host, request_id, controller.public_key(), first.offer);
    ASSERT_TRUE(one && two);
    // The host makes its own ephemeral key on each accept, so even a repeated offer leads to a
    // different session key.
    EXPECT_NE(one->answer.ephemeral_key, two->answer.ephemeral_key);
    EXPECT_FALSE(same_key(one->key, two->key));
}

TEST_F(Handshake, CraftedOffersMeetTheChecksInOrder) {
    const PublicKey expected = controller.public_key();
    struct Case {
        const char* what;
        Offer offer;
        HandshakeError error;
    };
    // Rows with several faults prove the order: version 0 with a wrong request and peer must
    // report the version, and a wrong request with a wrong peer must report the request. Rows
    // expecting InvalidSignature pass no signer, since signing again would repair them. The last
    // two are validly signed by the controller, so they get past every earlier check and fail only
    // at the shared secret.
    const std::vector<Case> cases = {
        {"version 2, validly signed", crafted_offer([](Offer& o) { o.version = 2; }, &controller),
         HandshakeError::UnsupportedVersion},
        {"version 0, wrong request and peer",
         crafted_offer([&](Offer& o) {
             o.version = 0;
             o.request_id = other_request_id;
             o.initiator_identity = stranger.public_key();
         }, &stranger),
         HandshakeError::UnsupportedVersion},
        {"other request and other peer",
         crafted_offer([&](Offer& o) {
             o.request_id = other_request_id;
             o.initiator_identity = stranger.public_key();
         }, &stranger),
         HandshakeError::WrongRequest},
        {"other request, validly signed", crafted_offer([&](Offer& o) { o.request_id = other_request_id; }, &controller),
         HandshakeError::WrongRequest},
        {"signed correctly by someone else",
         crafted_offer([&](Offer& o) { o.initiator_identity = stranger.public_key(); }, &stranger),
         HandshakeError::WrongPeer},
        {"63-byte signature", crafted_offer([](Offer& o) { o.signature.pop_back(); }, nullptr),
         HandshakeError::InvalidSignature},
        {"65-byte signature", crafted_offer([](Offer& o) { o.signature.push_back(0); }, nullptr),
         HandshakeError::InvalidSignature},
        {"empty signature", crafted_offer([](Offer& o) { o.signature.clear(); }, nullptr),
         HandshakeError::InvalidSignature},
        {"signature of another transcript",
         crafted_offer([&](Offer& o) { o.signature = sign(controller, Bytes(105, 7)); }, nullptr),
         HandshakeError::InvalidSignature},
        {"ephemeral key changed after signing", crafted_offer([](Offer& o) { o.ephemeral_key[5] ^= 1; }, nullptr),
         HandshakeError::InvalidSignature},
        {"request id changed after signing",
         crafted_offer([&](Offer& o) { o.signature = sign(controller, concatenation("kestrion-control-offer-v1",
                                                                  {other_request_id.bytes, o.initiator_identity,
                                                                   o.ephemeral_key})); }, nullptr),
         HandshakeError::InvalidSignature},
        {"all-zero ephemeral key, validly signed", crafted_offer([](Offer& o) { o.ephemeral_key.fill(0); }, &controller),
         HandshakeError::WeakSharedSecret},
        {"small-order ephemeral key, validly signed",
         crafted_offer([](Offer& o) { o.ephemeral_key = small_order_montgomery; }, &controller),
         HandshakeError::WeakSharedSecret},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = accept_offer(host, request_id, expected, c.offer);
        ASSERT_FALSE(result);
        // Comparing the names rather than the enum values makes a failure message readable.
        EXPECT_EQ(handshake_error_name(result.error()), handshake_error_name(c.error));
    }
}

TEST_F(Handshake, IdentityThatIsNoPointIsInvalidIdentity) {
    // y = 2 has no x on the curve; the expected key is the same bytes, so the peer test passes.
    PublicKey not_a_point{};
    not_a_point[0] = 2;
    Offer offer = create_offer(controller, request_id).offer;
    offer.initiator_identity = not_a_point;
    const auto result = accept_offer(host, request_id, not_a_point, offer);
    ASSERT_FALSE(result);
    // The signature still belongs to the controller and could not match this identity either.
    // Getting InvalidIdentity shows that the key is decoded before the signature is tried.
    EXPECT_EQ(result.error(), HandshakeError::InvalidIdentity);
    // A small-order point is a valid encoding, but no signature is taken from it.
    const auto weak = verify(small_order_edwards, Bytes{1, 2, 3}, Bytes(64, 0));
    ASSERT_FALSE(weak);
    EXPECT_EQ(weak.error(), HandshakeError::InvalidSignature);
}

TEST_F(Handshake, CraftedAnswersMeetTheChecksInOrder) {
    struct Case {
        const char* what;
        // The change also receives the offer because an answer's transcript covers it; one case
        // needs it to sign over a modified copy.
        std::function<void(const Offer&, Answer&)> change;
        // When true, the answer is signed again after the change, so only a check other than the
        // signature can refuse it. When false, the signature stays as the change left it.
        bool resign;
        HandshakeError error;
    };
    const std::vector<Case> cases = {
        {"version 2, validly signed", [](const Offer&, Answer& a) { a.version = 2; }, true,
         HandshakeError::UnsupportedVersion},
        {"request id changed, unsigned", [&](const Offer&, Answer& a) { a.request_id = other_request_id; }, false,
         HandshakeError::WrongRequest},
        {"signed by someone else",
         [&](const Offer&, Answer& a) { a.responder_identity = stranger.public_key(); }, true,
         HandshakeError::WrongPeer},
        {"63-byte signature", [](const Offer&, Answer& a) { a.signature.pop_back(); }, false,
         HandshakeError::InvalidSignature},
        {"ephemeral key changed after signing", [](const Offer&, Answer& a) { a.ephemeral_key[0] ^= 1; }, false,
         HandshakeError::InvalidSignature},
        {"signature over another offer's key",
         [&](const Offer& o, Answer& a) {
             // The real host signs, but over a copy of the offer with one bit of its key flipped.
             // The signature is genuine and still must not fit the offer that was sent.
             Offer other = o;
             other.ephemeral_key[0] ^= 1;
             a.signature = sign(host, answer_transcript_of(other, a));
         },
         false, HandshakeError::InvalidSignature},
        {"all-zero ephemeral key, validly signed", [](const Offer&, Answer& a) { a.ephemeral_key.fill(0); }, true,
         HandshakeError::WeakSharedSecret},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs its own handshake, because finish_offer uses up the pending offer.
        auto [offer, pending] = create_offer(controller, request_id);
        auto accepted = accept_offer(host, request_id, controller.public_key(), offer);
        ASSERT_TRUE(accepted);
        Answer answer = accepted->answer;
        c.change(offer, answer);
        if (c.resign) {
            // The signer follows the identity the answer now claims, so the row with the
            // stranger's identity carries a signature that is valid for the stranger and can fail
            // only on the peer check.
            const SigningKey& signer = answer.responder_identity == host.public_key() ? host : stranger;
            answer.signature = sign(signer, answer_transcript_of(offer, answer));
        }
        const auto result = finish_offer(std::move(pending), host.public_key(), answer);
        ASSERT_FALSE(result);
        EXPECT_EQ(handshake_error_name(result.error()), handshake_error_name(c.error));
        // The secret must also be gone after a refused answer, so a second attempt with the same
        // pending offer is not possible.
        EXPECT_TRUE(x25519_is_zero(pending.ephemeral_secret.span()));  // NOLINT(bugprone-use-after-move)
    }
}

}  // namespace
}  // namespace kestrion::control_handshake
