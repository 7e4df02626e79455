/*
 * Exercises control packet encryption and decryption end to end, through an encryptor and a
 * decryptor that share one random key. Input events are sealed, opened again and compared, while
 * altered, forged, foreign and repeated packets must be refused with a specific error. The
 * encryptor counts sequence numbers from 0, and the decryptor keeps a window of accepted ones, so
 * the order of calls inside a test matters. Many tests end by opening a genuine packet, which
 * shows that the refusals before it left the window as it was.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>
#include <vector>

#include "packet_fixture.hpp"
#include "protocol/p2p_media_crypto/media_packet.hpp"
#include "protocol/remote_input_crypto/control_packet.hpp"

namespace kestrion {
namespace {

using remote_input::InputEvent;
using remote_input::Key;
namespace event = remote_input::event;

// The PacketFixture base is constructed before the members, so the random key exists by the time
// key() initialises both ends. GoogleTest builds a new object for each test, so sequence numbers
// start at 0 again and the window starts out empty.
class ControlPackets : public ::testing::Test, protected testing::PacketFixture {
protected:
    ControlEncryptor encryptor{key()};
    ControlDecryptor decryptor{key()};
    const InputEvent press_a = event::Key{Key::letter(0), true};

    // Takes the next sequence number. On a failed encryption it records the failure and returns an
    // empty packet, so the test goes on without dereferencing an error.
    Bytes sealed(const InputEvent& event) {
        auto packet = encryptor.encrypt(request_id, sender, event);
        EXPECT_TRUE(packet);
        return packet ? *packet : Bytes{};
    }
    // Uses the fixture's own request and sender. Tests that vary either of them call the decryptor
    // directly.
    Expected<ReceivedEvent, ControlCryptoError> open(ByteView packet) {
        return decryptor.decrypt(request_id, sender, packet);
    }
    // The streamed message is evaluated only when the expectation fails, that is when a value is
    // present, so result-> is valid there. An accepted packet has then already failed the test,
    // and the returned error merely gives the caller something to compare.
    static ControlCryptoError error_of(const Expected<ReceivedEvent, ControlCryptoError>& result) {
        EXPECT_FALSE(result) << "accepted sequence " << result->sequence;
        return result ? ControlCryptoError::MalformedPacket : result.error();
    }
};

TEST_F(ControlPackets, RoundTripWithRisingSequenceNumbers) {
    // Several values sit at the edge of their range: pad button 31, pad axis 7 and the lowest
    // 16-bit axis position.
    const std::vector<InputEvent> events = {press_a, event::Move{-1, 256}, event::Button{1, true},
                                            event::Wheel{-120}, event::PadButton{31, false},
                                            event::PadAxis{7, -32768}};
    for (std::uint64_t i = 0; i < events.size(); ++i) {
        const Bytes packet = sealed(events[i]);
        // A packet adds 49 bytes to its plaintext: 1 version, 8 sequence, 24 nonce and 16 tag.
        // Encoded events take 3 to 5 bytes, hence 52 to 54.
        EXPECT_GE(packet.size(), 52u);
        EXPECT_LE(packet.size(), 54u);
        EXPECT_EQ(packet[0], 0x01);
        const auto received = open(packet);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->sequence, i);
        EXPECT_EQ(received->event, events[i]);
    }
}

TEST_F(ControlPackets, UnencodableEventUsesNoSequenceNumber) {
    // Each of these values is one past the highest that has an encoding: pad button 31, pad axis 7
    // and function key 24.
    for (const InputEvent& bad : {InputEvent(event::PadButton{32, true}), InputEvent(event::PadAxis{8, 1}),
                                  InputEvent(event::Key{Key::function(25), true})}) {
        const auto refused = encryptor.encrypt(request_id, sender, bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), ControlCryptoError::MalformedEvent);
    }
    // Had the three refusals consumed numbers, this packet would carry 3 instead of 0.
    const auto received = open(sealed(press_a));
    ASSERT_TRUE(received);
    EXPECT_EQ(received->sequence, 0u);
}

TEST_F(ControlPackets, LengthAndVersionChecks) {
    const Bytes genuine = sealed(press_a);
    // A forgery cannot authenticate, so getting UnsupportedVersion for it shows that the version
    // is checked before the tag.
    Bytes long_version_two = forged(1, 96);
    long_version_two[0] = 0x02;
    // This copy carries version 0, so values on both sides of the supported 1 are tried.
    Bytes short_version_two = genuine;
    short_version_two[0] = 0x00;
    struct Case {
        Bytes packet;
        ControlCryptoError error;
    };
    // Lengths 50 to 96 pass the length check: 49 and 97 are malformed, while 50 and 96 get as far
    // as authentication. Nothing has been accepted yet, so sequence 1 cannot be reported as a
    // replay.
    const std::vector<Case> cases = {
        {{}, ControlCryptoError::MalformedPacket},
        {forged(1, 49), ControlCryptoError::MalformedPacket},
        {forged(1, 97), ControlCryptoError::MalformedPacket},
        {long_version_two, ControlCryptoError::UnsupportedVersion},
        {short_version_two, ControlCryptoError::UnsupportedVersion},
        {forged(1, 50), ControlCryptoError::AuthenticationFailed},
        {forged(1, 96), ControlCryptoError::AuthenticationFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "length " << c.packet.size());
        EXPECT_EQ(error_of(open(c.packet)), c.error);
    }
    // None of the refusals above touched the window.
    EXPECT_TRUE(open(genuine));
}

TEST_F(ControlPackets, TamperedPacketsDoNotAuthenticate) {
    const Bytes genuine = sealed(press_a);
    // The offsets are the first and last byte of the sequence number (1, 8), the first and last of
    // the nonce (9, 32), the first ciphertext byte (33) and the last tag byte. Changing the
    // sequence gives a number that was not accepted before, so the result is an authentication
    // failure and not a replay.
    for (std::size_t offset : {std::size_t{1}, std::size_t{8}, std::size_t{9}, std::size_t{32}, std::size_t{33},
                               genuine.size() - 1}) {
        Bytes tampered = genuine;
        tampered[offset] ^= 0x01;
        SCOPED_TRACE(::testing::Message() << "offset " << offset);
        EXPECT_EQ(error_of(open(tampered)), ControlCryptoError::AuthenticationFailed);
    }
    // One byte less leaves 51, still a permitted length, so it is the tag that refuses the packet.
    Bytes truncated(genuine.begin(), genuine.end() - 1);
    EXPECT_EQ(error_of(open(truncated)), ControlCryptoError::AuthenticationFailed);
    EXPECT_TRUE(open(genuine));
}

TEST_F(ControlPackets, BoundToRequestSenderAndKey) {
    const Bytes packet = sealed(press_a);
    EXPECT_EQ(error_of(decryptor.decrypt(other_request_id, sender, packet)), ControlCryptoError::AuthenticationFailed);
    EXPECT_EQ(error_of(decryptor.decrypt(request_id, other_sender, packet)), ControlCryptoError::AuthenticationFailed);
    // A second fixture draws its own random key. The request and sender passed below are still
    // this test's, so the key is the only difference.
    testing::PacketFixture stranger;
    ControlDecryptor wrong_key(stranger.key());
    EXPECT_EQ(error_of(wrong_key.decrypt(request_id, sender, packet)), ControlCryptoError::AuthenticationFailed);
    // A control packet never opens as media.
    MediaDecryptor media(key());
    // With 52 bytes and version 1 the packet also satisfies the media length and version checks,
    // and the key is the same. What separates the two kinds is the label in the additional data.
    const auto as_media = media.decrypt(request_id, sender, packet);
    ASSERT_FALSE(as_media);
    EXPECT_EQ(as_media.error(), MediaCryptoError::AuthenticationFailed);
    EXPECT_TRUE(open(packet));
}

TEST_F(ControlPackets, ReplayIsTestedBeforeAuthentication) {
    // This packet has sequence 0, the number that the forgery below repeats.
    const Bytes first = sealed(press_a);
    ASSERT_TRUE(open(first));
    EXPECT_EQ(error_of(open(first)), ControlCryptoError::Replay);
    // A forgery carrying an accepted number is a replay, though it would not authenticate anyway.
    EXPECT_EQ(error_of(open(forged(0, 52))), ControlCryptoError::Replay);
}

TEST_F(ControlPackets, ForgedCopyDoesNotShutOutTheGenuinePacket) {
    const Bytes genuine = sealed(press_a);
    // If the number were recorded before the tag was verified, this forgery would occupy 0 and the
    // genuine packet would be refused as a replay.
    EXPECT_EQ(error_of(open(forged(0, genuine.size()))), ControlCryptoError::AuthenticationFailed);
    const auto received = open(genuine);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->sequence, 0u);
}

TEST_F(ControlPackets, WindowForgetsAfter2048Acceptances) {
    std::vector<Bytes> packets;
    // Makes 2049 packets, numbered 0 to 2048, one more than the window remembers.
    for (int i = 0; i <= 2048; ++i) packets.push_back(sealed(press_a));
    for (int i = 0; i < 2048; ++i) ASSERT_TRUE(open(packets[static_cast<std::size_t>(i)]));
    // 2048 remembered: packet 0 is still a replay until one more is accepted.
    EXPECT_EQ(error_of(open(packets[0])), ControlCryptoError::Replay);
    // This acceptance pushes out 0, the oldest entry, which is why 0 opens again next.
    ASSERT_TRUE(open(packets[2048]));
    EXPECT_TRUE(open(packets[0]));
    // Accepting 0 again pushed out 1, the oldest; 2 is still remembered.
    EXPECT_EQ(error_of(open(packets[2])), ControlCryptoError::Replay);
    // Packet 2 has to be tried before this one, because accepting 1 pushes out 2.
    EXPECT_TRUE(open(packets[1]));
}

TEST_F(ControlPackets, AuthenticPlaintextThatDoesNotDecodeIsNotRecorded) {
    // In order: a key code past 71, a down byte of 2, a Move that is too short, and pad button 32.
    // They are sealed with the real key, so authentication passes and decoding is what fails.
    const std::vector<Bytes> plaintexts = {
        {0x00, 72, 0x01},
        {0x00, 0x00, 0x02},
        {0x01, 0x00, 0x00, 0x00},
        {0x04, 32, 0x01},
    };
    std::uint64_t sequence = 7;
    for (const auto& plaintext : plaintexts) {
        SCOPED_TRACE(::testing::PrintToString(plaintext));
        EXPECT_EQ(error_of(open(seal("", sequence, plaintext))), ControlCryptoError::MalformedEvent);
        // Reuses the sequence number of the refused packet. It opens only if that refusal left the
        // number unrecorded.
        const auto good = open(seal("", sequence, Bytes{0x00, 0x19, 0x01}));
        ASSERT_TRUE(good);
        EXPECT_EQ(good->sequence, sequence);
        ++sequence;
    }
}

TEST(ControlKey, NeverShowsItsBytes) {
    testing::PacketFixture fixture;
    const ControlKey key = fixture.key();
    std::ostringstream out;
    // Stream output and fmt are checked separately, since both could end up in a log.
    out << key;
    EXPECT_EQ(out.str(), "ControlKey([REDACTED])");
    EXPECT_EQ(fmt::format("{}", key), "ControlKey([REDACTED])");
}

TEST(ControlKey, MovingLeavesZerosBehind) {
    testing::PacketFixture fixture;
    ControlKey key = fixture.key();
    // The fixture keeps its own copy of the bytes, so the moved-to key can still be compared after
    // the source is cleared.
    ControlKey moved = std::move(key);
    const std::array<std::uint8_t, 32> zeros{};
    // Reads the moved-from key on purpose: its contents after the move are what is being tested.
    EXPECT_TRUE(std::equal(key.bytes().span().begin(), key.bytes().span().end(), zeros.begin()));  // NOLINT
    EXPECT_TRUE(std::equal(moved.bytes().span().begin(), moved.bytes().span().end(), fixture.key_bytes.begin()));
}

}  // namespace
}  // namespace kestrion
