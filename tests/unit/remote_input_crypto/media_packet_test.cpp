/*
 * Exercises media packet encryption and decryption with the same fixture as the control packets.
 * Data chunks are sealed and opened at the size limits, and damaged, misdirected, forged or
 * repeated packets must be refused with the right error. The encryptor numbers packets from 0, and
 * the decryptor remembers the last 8192 accepted numbers, so both carry state from one call to the
 * next within a test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "packet_fixture.hpp"
#include "protocol/p2p_media_crypto/media_packet.hpp"
#include "protocol/remote_input_crypto/control_packet.hpp"

namespace kestrion {
namespace {

// The base class is constructed first, so key() already returns the random key when the two
// members are initialised with it.
class MediaPackets : public ::testing::Test, protected testing::PacketFixture {
protected:
    MediaEncryptor encryptor{key()};
    MediaDecryptor decryptor{key()};

    // Fills the chunk with the low byte of i * 7, so neighbouring bytes differ and a shifted or
    // cut result can be noticed.
    Bytes sealed(std::size_t size) {
        Bytes data(size);
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
        auto packet = encryptor.encrypt(request_id, sender, data);
        EXPECT_TRUE(packet);
        return packet ? *packet : Bytes{};
    }
    Expected<ReceivedChunk, MediaCryptoError> open(ByteView packet) {
        return decryptor.decrypt(request_id, sender, packet);
    }
    // The sequence is read only if the expectation fails, when a value is there to read. The error
    // returned in that case is a filler, as the test has already failed.
    static MediaCryptoError error_of(const Expected<ReceivedChunk, MediaCryptoError>& result) {
        EXPECT_FALSE(result) << "accepted sequence " << result->sequence;
        return result ? MediaCryptoError::Malformed : result.error();
    }
};

TEST_F(MediaPackets, SizesAtTheEdges) {
    struct Case {
        std::size_t data;
        std::size_t packet;
    };
    // The overhead is 49 bytes, so 1 byte of data makes 50 and 1151 make 1200, the largest packet.
    for (const auto& c : {Case{1, 50}, Case{2, 51}, Case{1150, 1199}, Case{1151, 1200}}) {
        const Bytes packet = sealed(c.data);
        EXPECT_EQ(packet.size(), c.packet);
        const auto chunk = open(packet);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->data.size(), c.data);
        // The last byte shows that the chunk arrived whole: for 1151 bytes it is 1150 * 7 = 8050,
        // whose low byte is 114.
        EXPECT_EQ(chunk->data[c.data - 1], static_cast<std::uint8_t>((c.data - 1) * 7));
    }
    // One byte over the limit; sealed, it would need 1201 bytes.
    const Bytes too_large(1152);
    const auto refused_large = encryptor.encrypt(request_id, sender, too_large);
    ASSERT_FALSE(refused_large);
    EXPECT_EQ(refused_large.error(), MediaCryptoError::TooLarge);
    const auto refused_empty = encryptor.encrypt(request_id, sender, Bytes{});
    ASSERT_FALSE(refused_empty);
    EXPECT_EQ(refused_empty.error(), MediaCryptoError::Empty);
    // Refusals used up no sequence number.
    const auto next = open(sealed(10));
    ASSERT_TRUE(next);
    // The four sizes above took 0 to 3, so the next number is 4 if the two refusals took none.
    EXPECT_EQ(next->sequence, 4u);
}

TEST_F(MediaPackets, ReceivedLengthVersionAndTampering) {
    const Bytes genuine = sealed(100);
    Bytes version_two = genuine;
    version_two[0] = 0x02;
    Bytes tampered = genuine;
    // Offset 5 lies in the sequence field. The flip turns 0 into 2^31, a number not accepted
    // before, so the tag check decides the result.
    tampered[5] ^= 0x80;
    struct Case {
        Bytes packet;
        MediaCryptoError error;
    };
    // Lengths 50 and 1200 pass the length check and fail on the tag, while 49 and 1201 are
    // malformed.
    const std::vector<Case> cases = {
        {forged(3, 49), MediaCryptoError::Malformed},
        {forged(3, 1201), MediaCryptoError::Malformed},
        {version_two, MediaCryptoError::UnsupportedVersion},
        {forged(3, 50), MediaCryptoError::AuthenticationFailed},
        {forged(3, 1200), MediaCryptoError::AuthenticationFailed},
        {tampered, MediaCryptoError::AuthenticationFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "length " << c.packet.size());
        EXPECT_EQ(error_of(open(c.packet)), c.error);
    }
    EXPECT_EQ(error_of(decryptor.decrypt(other_request_id, sender, genuine)), MediaCryptoError::AuthenticationFailed);
    EXPECT_EQ(error_of(decryptor.decrypt(request_id, other_sender, genuine)), MediaCryptoError::AuthenticationFailed);
    // Opens because none of the refusals above recorded sequence 0.
    EXPECT_TRUE(open(genuine));
}

TEST_F(MediaPackets, MediaNeverOpensAsControl) {
    const Bytes packet = sealed(3);  // the length of a control packet's plaintext
    // Has the same key, and the 52-byte packet is within the control length limits, so the refusal
    // must come from the additional data.
    ControlDecryptor control(key());
    const auto as_control = control.decrypt(request_id, sender, packet);
    ASSERT_FALSE(as_control);
    EXPECT_EQ(as_control.error(), ControlCryptoError::AuthenticationFailed);
}

TEST_F(MediaPackets, ReplayWindowOf8192) {
    std::vector<Bytes> packets;
    // Makes 8193 packets, one more than the window holds. One data byte each is enough, since only
    // the numbers matter here.
    for (int i = 0; i <= 8192; ++i) packets.push_back(sealed(1));
    ASSERT_TRUE(open(packets[0]));
    EXPECT_EQ(error_of(open(packets[0])), MediaCryptoError::Replay);
    EXPECT_EQ(error_of(open(forged(0, 60))), MediaCryptoError::Replay);
    // Together with packet 0 this fills the window with exactly 8192 numbers, so 0 is still
    // remembered afterwards.
    for (int i = 1; i < 8192; ++i) ASSERT_TRUE(open(packets[static_cast<std::size_t>(i)]));
    EXPECT_EQ(error_of(open(packets[0])), MediaCryptoError::Replay);
    // Accepting one more drops 0, the oldest, and it can be opened again.
    ASSERT_TRUE(open(packets[8192]));
    EXPECT_TRUE(open(packets[0]));
}

TEST_F(MediaPackets, ForgedCopyDoesNotShutOutTheGenuinePacket) {
    const Bytes genuine = sealed(500);
    EXPECT_EQ(error_of(open(forged(0, genuine.size()))), MediaCryptoError::AuthenticationFailed);
    EXPECT_TRUE(open(genuine));
    // Sealed by hand from the layout: the receiver agrees on the additional data.
    const Bytes by_hand = seal("KESMEDIA1", 77, Bytes{1, 2, 3});
    // Sequence 77 follows 0 directly: gaps in the numbering are accepted.
    const auto chunk = open(by_hand);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->sequence, 77u);
    EXPECT_EQ(chunk->data, (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace kestrion
