// The handshake, one control packet and one media packet against the independent Python peer.

#include <gtest/gtest.h>

#include <random>

#include <sodium.h>

#include "peers/remote_control_peer.hpp"
#include "protocol/control_handshake/control_handshake.hpp"
#include "protocol/control_handshake/ed25519_encoding.hpp"
#include "protocol/json/record.hpp"
#include "protocol/p2p_media_crypto/media_packet.hpp"
#include "protocol/remote_input_crypto/control_packet.hpp"

namespace kestrion::control_handshake {
namespace {

using kestrion::testing::from_hex;
using kestrion::testing::to_hex;

// The seeds are kept beside the signing keys because the Python peer is given a seed whenever it
// has to act as one of the two parties. The generated keys are only initial values, which SetUp
// replaces.
class PeerCrossCheck : public ::testing::Test {
protected:
    kestrion::testing::RemoteControlPeer peer;
    std::array<std::uint8_t, 32> controller_seed{}, host_seed{};
    SigningKey controller = SigningKey::generate();
    SigningKey host = SigningKey::generate();
    Uuid request_id = *Uuid::parse("5d1c2b3a-4e5f-4071-8293-a4b5c6d7e8f9");

    // The seeds must be filled before the keys are derived from them; otherwise the peer, which
    // receives the same seeds as hex, would act under a different identity.
    void SetUp() override {
        randombytes_buf(controller_seed.data(), 32);
        randombytes_buf(host_seed.data(), 32);
        controller = SigningKey::from_seed(controller_seed);
        host = SigningKey::from_seed(host_seed);
    }
    std::string hex(const PublicKey& key) const { return to_hex(key); }
};

// Here the peer plays the host: it gets the host's seed and our offer as JSON, and returns its
// answer together with the key it derived.
TEST_F(PeerCrossCheck, OurOfferTheirAnswer) {
    auto [offer, pending] = create_offer(controller, request_id);
    const std::string offer_json = json::to_compact_json(offer);
    const auto reply = peer.ask({{"op", "answer"}, {"seed", to_hex(host_seed)}, {"request_id", request_id.to_string()},
                                 {"initiator", hex(controller.public_key())}, {"offer", offer_json}});
    // A reply without an answer stops the test here and prints the whole reply, before the missing
    // field is read.
    ASSERT_TRUE(reply.contains("answer")) << reply.dump();
    const auto answer = json::from_json_text<Answer>(reply["answer"].get<std::string>());
    // Python's compact JSON and ours agree byte for byte.
    EXPECT_EQ(json::to_compact_json(answer), reply["answer"].get<std::string>());
    auto key = finish_offer(std::move(pending), host.public_key(), answer);
    ASSERT_TRUE(key) << handshake_error_name(key.error());
    // The two implementations compute the key separately, so equal bytes mean that they agree on
    // every input to it.
    EXPECT_EQ(to_hex(key->bytes().span()), reply["key"].get<std::string>());
}

// The roles are reversed: the peer signs an offer with the controller's seed, and our side accepts
// it as the host.
TEST_F(PeerCrossCheck, TheirOfferOurAnswer) {
    const auto reply = peer.ask({{"op", "offer"}, {"seed", to_hex(controller_seed)},
                                 {"request_id", request_id.to_string()}});
    const std::string offer_json = reply["offer"].get<std::string>();
    const auto offer = json::from_json_text<Offer>(offer_json);
    EXPECT_EQ(json::to_compact_json(offer), offer_json);
    auto accepted = accept_offer(host, request_id, controller.public_key(), offer);
    ASSERT_TRUE(accepted) << handshake_error_name(accepted.error());
    // The test hands the ephemeral secret from the first reply back to the peer, with the original
    // offer text, so that the peer can finish its own offer.
    const auto finished = peer.ask({{"op", "finish"}, {"ephemeral_secret", reply["ephemeral_secret"]},
                                    {"offer", offer_json}, {"responder", hex(host.public_key())},
                                    {"answer", json::to_compact_json(accepted->answer)}});
    ASSERT_TRUE(finished.contains("key")) << finished.dump();
    EXPECT_EQ(to_hex(accepted->key.bytes().span()), finished["key"].get<std::string>());
}

TEST_F(PeerCrossCheck, ControlPacketsBothWays) {
    std::array<std::uint8_t, 32> key_bytes{};
    randombytes_buf(key_bytes.data(), 32);
    // Each call builds a separate ControlKey from the same bytes, so the encryptor and decryptor
    // both own a key and the raw bytes stay available to send to the peer.
    auto key = [&] { return ControlKey(SecretArray<32>(std::span<const std::uint8_t, 32>(key_bytes))); };
    ControlEncryptor encryptor(key());
    ControlDecryptor decryptor(key());
    // The values show sign and byte order: -1 becomes ffff and 256 becomes 0100, high byte first,
    // after the leading 01. The expected plaintext is therefore 01ffff0100; with the low byte
    // first, 256 would read 0001.
    const remote_input::InputEvent event = remote_input::event::Move{-1, 256};
    auto packet = encryptor.encrypt(request_id, controller.public_key(), event);
    ASSERT_TRUE(packet);
    const auto opened = peer.ask({{"op", "open"}, {"format", "control"}, {"key", to_hex(key_bytes)},
                                  {"request_id", request_id.to_string()}, {"sender", hex(controller.public_key())},
                                  {"packet", to_hex(*packet)}});
    EXPECT_EQ(opened["sequence"], 0);
    EXPECT_EQ(opened["plaintext"], "01ffff0100");

    // The decryptor has seen no packet yet and the peer seals with sequence 41, so a first packet
    // far from 0 has to be accepted and its number reported unchanged.
    const auto sealed = peer.ask({{"op", "seal"}, {"format", "control"}, {"key", to_hex(key_bytes)},
                                  {"request_id", request_id.to_string()}, {"sender", hex(controller.public_key())},
                                  {"sequence", 41}, {"plaintext", "004301"}});
    const auto received = decryptor.decrypt(request_id, controller.public_key(), from_hex(sealed["packet"].get<std::string>()));
    ASSERT_TRUE(received) << control_crypto_error_name(received.error());
    EXPECT_EQ(received->sequence, 41u);
    // The three plaintext bytes 00 43 01 must come back as a Key event for function key 24 with
    // its flag set to true.
    EXPECT_EQ(received->event, remote_input::InputEvent(remote_input::event::Key{remote_input::Key::function(24), true}));
}

// This follows the control packet test, but the host is named as the sender in both directions and
// the payload is raw bytes rather than an encoded input event.
TEST_F(PeerCrossCheck, MediaPacketsBothWays) {
    std::array<std::uint8_t, 32> key_bytes{};
    randombytes_buf(key_bytes.data(), 32);
    auto key = [&] { return ControlKey(SecretArray<32>(std::span<const std::uint8_t, 32>(key_bytes))); };
    MediaEncryptor encryptor(key());
    MediaDecryptor decryptor(key());
    const Bytes chunk(1151, 0x47);
    auto packet = encryptor.encrypt(request_id, host.public_key(), chunk);
    ASSERT_TRUE(packet);
    const auto opened = peer.ask({{"op", "open"}, {"format", "media"}, {"key", to_hex(key_bytes)},
                                  {"request_id", request_id.to_string()}, {"sender", hex(host.public_key())},
                                  {"packet", to_hex(*packet)}});
    EXPECT_EQ(opened["plaintext"], to_hex(chunk));

    const auto sealed = peer.ask({{"op", "seal"}, {"format", "media"}, {"key", to_hex(key_bytes)},
                                  {"request_id", request_id.to_string()}, {"sender", hex(host.public_key())},
                                  {"sequence", 9}, {"plaintext", "deadbeef"}});
    const auto received = decryptor.decrypt(request_id, host.public_key(), from_hex(sealed["packet"].get<std::string>()));
    ASSERT_TRUE(received) << media_crypto_error_name(received.error());
    // The payload must come back with exactly the four bytes the peer sealed, with nothing left
    // over from the packet around it.
    EXPECT_EQ(received->data, (Bytes{0xde, 0xad, 0xbe, 0xef}));
}

TEST_F(PeerCrossCheck, PointEncodingsAgree) {
    std::vector<std::array<std::uint8_t, 32>> encodings;
    // The seed is fixed and the C++ standard defines this generator's output, so the same 200
    // encodings are tried on every run and a disagreement can be reproduced.
    std::mt19937_64 random(11);
    for (int i = 0; i < 200; ++i) {
        std::array<std::uint8_t, 32> bytes{};
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        encodings.push_back(bytes);
    }
    // Each round adds three encodings: a small y, the same y with the sign bit set, and a value
    // counted up from the field prime.
    for (std::uint8_t small = 0; small < 20; ++small) {
        std::array<std::uint8_t, 32> low{};
        low[0] = small;
        encodings.push_back(low);
        low[31] = 0x80;  // same y, odd x
        encodings.push_back(low);
        std::array<std::uint8_t, 32> high{};
        high.fill(0xFF);
        high[31] = 0x7F;
        // The prime 2^255 - 19 is stored low byte first as ED, then FF bytes, then 7F. Adding 0
        // gives the prime itself, and adding 18 brings the low byte to FF.
        high[0] = static_cast<std::uint8_t>(0xED + small);  // p .. p + 18 and beyond: not canonical
        encodings.push_back(high);
    }
    // A real public key guarantees at least one encoding that has to be accepted.
    encodings.push_back(controller.public_key());
    int points = 0;
    for (const auto& encoding : encodings) {
        const bool ours = is_ed25519_point_encoding(encoding);
        const auto theirs = peer.ask({{"op", "is_point"}, {"encoding", to_hex(encoding)}});
        // This does not stop at the first mismatch, so one run lists every encoding on which the
        // two sides differ.
        EXPECT_EQ(ours, theirs["is_point"].get<bool>()) << to_hex(encoding);
        points += ours ? 1 : 0;
    }
    // About half of all y values have an x; both kinds were exercised.
    EXPECT_GT(points, 50);
    // There are 200 + 60 + 1 = 261 encodings, so the number of points must lie between 51 and 210.
    // Without these bounds, two checks that both gave the same answer for everything would pass.
    EXPECT_LT(points, static_cast<int>(encodings.size()) - 50);
}

}  // namespace
}  // namespace kestrion::control_handshake
