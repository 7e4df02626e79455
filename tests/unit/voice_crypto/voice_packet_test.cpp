/*
 * Tests sealing and opening of voice packets: size limits, sequence numbers, the order of the
 * decryptor's checks and its replay window. Packets made by VoiceEncryptor go to VoiceDecryptor
 * under one shared key, and the Python peer seals and opens the same format so that the two
 * implementations are held to equal bytes. Both objects carry state, the next number on one side
 * and the accepted numbers on the other, so tests create fresh ones wherever a case must not see
 * an earlier one.
 */
#include "protocol/voice_crypto/voice_packet.hpp"

#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "protocol/core/signing_key.hpp"
#include "voice_peer.hpp"

namespace kestrion {

// Sets the counter directly, since reaching its end by encrypting is not feasible. It stands
// outside the unnamed namespace because a type declared in there would be distinct from any
// kestrion::VoiceEncryptorTestAccess named elsewhere.
struct VoiceEncryptorTestAccess {
    static void set_next_sequence(VoiceEncryptor& encryptor, std::uint64_t next) { encryptor.next_sequence_ = next; }
};

namespace {

using test::counting_bytes;
using test::hex;
using test::unhex;

class VoicePacketTest : public ::testing::Test {
protected:
    // Must stay declared before the key: members are initialised in declaration order, and the key
    // draws these 32 bytes as its random input. The tests also send them to the peer, which then
    // works with the same key.
    const Bytes key_bytes = counting_bytes(32, 0x40);
    const VoiceKey key = VoiceKey::generate(test::scripted_random({key_bytes}));
    // The seeds are 1 and 2 followed by 31 zero bytes, giving two fixed, different identities.
    const PublicKey alice = SigningKey::from_seed(std::array<std::uint8_t, 32>{1}).public_key();
    const PublicKey bob = SigningKey::from_seed(std::array<std::uint8_t, 32>{2}).public_key();

    // A new encryptor each time, so the packet carries sequence number 0. The result is
    // dereferenced unchecked, so the length must be from 1 to 1351.
    Bytes seal(std::size_t payload_length) {
        VoiceEncryptor encryptor(key);
        return *encryptor.encrypt(alice, Bytes(payload_length, 0x5a));
    }

    // Packets with the given sequence numbers and the payload {1, 2}, sealed by the independent peer.
    std::vector<Bytes> peer_packets(const std::vector<std::uint64_t>& sequences) {
        std::vector<nlohmann::json> requests;
        for (std::uint64_t sequence : sequences) {
            // Key, sender, nonce and payload are the same in each request; the packets differ
            // through their sequence numbers.
            requests.push_back({{"op", "seal_packet"},
                                {"key_hex", hex(key_bytes)},
                                {"sender_hex", hex(alice)},
                                {"sequence", sequence},
                                {"nonce_hex", hex(counting_bytes(24, 7))},
                                {"payload_hex", "0102"}});
        }
        std::vector<Bytes> packets;
        // Replies come in request order, so packets line up with the sequences. If the peer could
        // not be run the list is empty, which callers have to notice themselves.
        for (const auto& reply : test::ask_voice_peer(requests)) packets.push_back(unhex(reply.at("packet_hex").get<std::string>()));
        return packets;
    }
};

TEST_F(VoicePacketTest, PayloadLengthsAtEveryEdge) {
    struct Case {
        std::size_t payload;
        std::size_t packet;  // 0: refused with PlaintextTooLarge
    };
    // A packet is 49 bytes longer than its payload: 1 gives 50 and 1351 gives 1400. A payload of
    // 1352 would need 1401 and is refused, as is an empty one.
    for (const Case& c : {Case{0, 0}, Case{1, 50}, Case{2, 51}, Case{1350, 1399}, Case{1351, 1400}, Case{1352, 0}}) {
        SCOPED_TRACE(c.payload);
        VoiceEncryptor encryptor(key);
        const auto packet = encryptor.encrypt(alice, Bytes(c.payload, 1));
        if (c.packet == 0) {
            ASSERT_FALSE(packet);
            EXPECT_EQ(packet.error(), VoiceCryptoError::PlaintextTooLarge);
            EXPECT_EQ(encryptor.next_sequence(), 0u) << "a refused length spends no number";
        } else {
            ASSERT_TRUE(packet);
            EXPECT_EQ(packet->size(), c.packet);
            EXPECT_EQ(encryptor.next_sequence(), 1u);
        }
    }
}

TEST_F(VoicePacketTest, SequenceNumbersStartAtZeroAndAreConsecutive) {
    VoiceEncryptor encryptor(key);
    VoiceDecryptor decryptor(key);
    // Both objects live across the whole loop, so the counter has to advance from one packet to
    // the next.
    for (std::uint64_t expected = 0; expected < 5; ++expected) {
        const auto opened = decryptor.decrypt_with_sequence(alice, *encryptor.encrypt(alice, Bytes{9}));
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->sequence, expected);
        EXPECT_EQ(opened->payload, Bytes{9});
    }
}

TEST_F(VoicePacketTest, TheLargestSequenceNumberIsNeverSent) {
    VoiceEncryptor encryptor(key);
    const std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    // Leaves one usable number, last - 1. Sending it moves the counter to last, where the next
    // call must be refused.
    VoiceEncryptorTestAccess::set_next_sequence(encryptor, last - 1);
    VoiceDecryptor decryptor(key);
    EXPECT_EQ(decryptor.decrypt_with_sequence(alice, *encryptor.encrypt(alice, Bytes{1}))->sequence, last - 1);
    const auto refused = encryptor.encrypt(alice, Bytes{1});
    ASSERT_FALSE(refused);
    // A used-up counter gives the same error as a payload of a wrong length, here with a payload
    // of one byte.
    EXPECT_EQ(refused.error(), VoiceCryptoError::PlaintextTooLarge);
    // The counter stays where it is; wrapping to 0 would use sequence numbers again under the same
    // key.
    EXPECT_EQ(encryptor.next_sequence(), last);
}

TEST_F(VoicePacketTest, DecryptChecksInOrder) {
    const Bytes good = seal(1);
    Bytes wrong_version = good;
    wrong_version[0] = 0x02;
    Bytes flipped_tag = good;
    flipped_tag.back() ^= 1;
    Bytes other_sequence = good;
    // Byte 8 belongs to the sequence number, which is authenticated: the fresh window has not seen
    // the changed number, so the refusal comes from authentication.
    other_sequence[8] ^= 1;
    // One byte below and one above the accepted range of 50 to 1400.
    Bytes short_packet(49, 1);
    Bytes long_packet(1401, 1);
    // Wrong in both length and version, so the expected MalformedPacket shows that the length is
    // looked at first.
    Bytes long_bad_version(1401, 2);

    struct Case {
        const char* name;
        Bytes packet;
        PublicKey sender;
        VoiceCryptoError error;
    };
    const Case cases[] = {
        {"49 bytes", short_packet, alice, VoiceCryptoError::MalformedPacket},
        {"1401 bytes", long_packet, alice, VoiceCryptoError::MalformedPacket},
        {"length before version", long_bad_version, alice, VoiceCryptoError::MalformedPacket},
        {"50 bytes, version 2", wrong_version, alice, VoiceCryptoError::UnsupportedVersion},
        {"altered tag", flipped_tag, alice, VoiceCryptoError::AuthenticationFailed},
        {"altered sequence number", other_sequence, alice, VoiceCryptoError::AuthenticationFailed},
        {"another member's identity", good, bob, VoiceCryptoError::AuthenticationFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new decryptor for each case, since the good packet is opened at the end of each and
        // would otherwise count as a replay.
        VoiceDecryptor decryptor(key);
        const auto opened = decryptor.decrypt(c.sender, c.packet);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), c.error);
        // The packet with the altered tag has the same sequence number as the good one. Had its
        // refusal recorded that number, the good packet would now be refused as a replay.
        EXPECT_TRUE(decryptor.decrypt(alice, good)) << "a refusal leaves the window unchanged";
    }
}

TEST_F(VoicePacketTest, ReplayIsRefusedBeforeAuthentication) {
    VoiceEncryptor encryptor(key);
    VoiceDecryptor decryptor(key);
    const Bytes first = *encryptor.encrypt(alice, Bytes{1});
    ASSERT_TRUE(decryptor.decrypt(alice, first));

    Bytes altered = first;
    altered[40] ^= 0xff;  // after the sequence number: still a replay, never authenticated
    // AuthenticationFailed for the altered copy would mean that the window was asked too late.
    for (const Bytes& again : {first, altered}) {
        const auto replayed = decryptor.decrypt(alice, again);
        ASSERT_FALSE(replayed);
        EXPECT_EQ(replayed.error(), VoiceCryptoError::Replay);
    }
}

TEST_F(VoicePacketTest, WindowForgetsAfter2048LaterAcceptances) {
    // The window counts acceptances: packet 0 stays remembered through 2047 later ones and is
    // forgotten at the 2048th, whatever the numbers' distance.
    struct Case {
        std::size_t later_acceptances;
        bool accepted_again;
    };
    for (const Case& c : {Case{1, false}, Case{2047, false}, Case{2048, true}, Case{3000, true}}) {
        SCOPED_TRACE(c.later_acceptances);
        VoiceEncryptor encryptor(key);
        VoiceDecryptor decryptor(key);
        const Bytes first = *encryptor.encrypt(alice, Bytes{1});
        ASSERT_TRUE(decryptor.decrypt(alice, first));
        // The encryptor goes on counting, so these are new numbers from 1 upward, and each
        // acceptance takes a place in the window.
        for (std::size_t i = 0; i < c.later_acceptances; ++i) ASSERT_TRUE(decryptor.decrypt(alice, *encryptor.encrypt(alice, Bytes{2})));
        // After 2048 later packets, numbers 1 to 2048 fill the window and 0 has dropped out. The
        // packet is still authentic, so it opens again.
        const auto again = decryptor.decrypt(alice, first);
        EXPECT_EQ(bool(again), c.accepted_again);
        if (!again) {
            EXPECT_EQ(again.error(), VoiceCryptoError::Replay);
        }
    }
}

TEST_F(VoicePacketTest, WindowCountsAcceptancesNotDistance) {
    // Numbers far apart in value but few in count stay remembered.
    const auto packets = peer_packets({0, std::uint64_t{1} << 40, 5});
    // Without this check an empty list would skip both loops and the test would pass having tested
    // nothing.
    ASSERT_EQ(packets.size(), 3u);
    VoiceDecryptor decryptor(key);
    for (const Bytes& packet : packets) ASSERT_TRUE(decryptor.decrypt(alice, packet));
    for (const Bytes& packet : packets) {
        const auto again = decryptor.decrypt(alice, packet);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), VoiceCryptoError::Replay);
    }
}

TEST_F(VoicePacketTest, SameBytesAsTheIndependentPeer) {
    const Bytes nonce = counting_bytes(24, 0x90);
    // The shortest and longest payloads allowed, and one between them.
    const std::vector<std::size_t> lengths = {1, 160, 1351};
    std::vector<nlohmann::json> requests;
    for (std::size_t length : lengths) {
        requests.push_back({{"op", "seal_packet"},
                            {"key_hex", hex(key_bytes)},
                            {"sender_hex", hex(alice)},
                            {"sequence", 0},
                            {"nonce_hex", hex(nonce)},
                            {"payload_hex", hex(counting_bytes(length, 3))}});
    }
    const auto replies = test::ask_voice_peer(requests);
    ASSERT_EQ(replies.size(), lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        SCOPED_TRACE(lengths[i]);
        // The script holds a single 24-byte block, so each length needs its own encryptor. A
        // second draw, or one of another size, throws.
        VoiceEncryptor encryptor(key, test::scripted_random({nonce}));
        EXPECT_EQ(hex(*encryptor.encrypt(alice, counting_bytes(lengths[i], 3))), replies[i].at("packet_hex"));
    }
}

TEST_F(VoicePacketTest, PeerOpensOursAndWeOpenTheirs) {
    VoiceEncryptor encryptor(key);
    // Spends number 0, so the packet sent to the peer carries 1 and the peer has to read that
    // number from it.
    encryptor.encrypt(alice, Bytes{1}).value();
    const Bytes ours = *encryptor.encrypt(alice, Bytes{7, 8, 9});
    const auto replies = test::ask_voice_peer({
        {{"op", "open_packet"}, {"key_hex", hex(key_bytes)}, {"sender_hex", hex(alice)}, {"packet_hex", hex(ours)}},
        {{"op", "open_packet"}, {"key_hex", hex(key_bytes)}, {"sender_hex", hex(bob)}, {"packet_hex", hex(ours)}},
    });
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].at("sequence"), 1);
    EXPECT_EQ(replies[0].at("payload_hex"), "070809");
    EXPECT_EQ(replies[1].at("error"), "AuthenticationFailed");

    VoiceDecryptor decryptor(key);
    // The first packet a decryptor sees may have any number in this range, here 77. If the peer
    // gave no reply, at(0) throws.
    const auto theirs = decryptor.decrypt_with_sequence(alice, peer_packets({77}).at(0));
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->sequence, 77u);
    EXPECT_EQ(theirs->payload, (Bytes{1, 2}));
}

TEST_F(VoicePacketTest, KeyNeverPrintsItsBytes) {
    std::ostringstream stream;
    // Stream output and fmt formatting are separate ways to print the key, so both are checked.
    stream << key;
    EXPECT_EQ(stream.str(), "VoiceKey([REDACTED])");
    EXPECT_EQ(fmt::format("{}", key), "VoiceKey([REDACTED])");
    const auto reply = test::ask_voice_peer_once({{"op", "key_id"}, {"key_hex", hex(key_bytes)}});
    EXPECT_EQ(hex(key.id()), reply.at("id_hex"));
}

}  // namespace
}  // namespace kestrion
