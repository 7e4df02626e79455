/*
 * Sends encoded tones from remote members through encryption, relay framing, reception and mixing,
 * and checks what comes out of the playout. A pipeline turns a tone into Opus, the sender's
 * session encrypts it, and relay_frame puts the sender's key in front. The receiving session
 * authenticates the packet, keeps it in a jitter buffer for that sender and yields one mixed frame
 * per playout call. Sender and receiver sessions share one voice key, and their state carries over
 * between calls, so packets must be made in the order they are meant to play. The last tests check
 * the mixing functions alone.
 */
#include "audio/voice_media_session.hpp"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/voice_mixer.hpp"
#include "audio/voice_transmit_pipeline.hpp"
#include "audio_fixtures.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::audio {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// The layout is the sender's 32-byte public key followed directly by the encrypted packet, with no
// length field between them.
Bytes relay_frame(const PublicKey& sender, const Bytes& packet) {
    Bytes frame(sender.begin(), sender.end());
    frame.insert(frame.end(), packet.begin(), packet.end());
    return frame;
}

float peak(const AudioFrame& frame) {
    float largest = 0;
    for (float sample : frame) largest = std::max(largest, std::abs(sample));
    return largest;
}

// Two remote members talking to us: each has its own session (and encryptor) under the shared key.
class VoiceMediaSessionTest : public ::testing::Test {
protected:
    // The key and the identities must stay declared above the sessions, which are constructed from
    // them.
    const VoiceKey key = VoiceKey::generate();
    const PublicKey own = test::member(1).public_key();
    const PublicKey alice = test::member(2).public_key();
    const PublicKey bob = test::member(3).public_key();
    VoiceMediaSession session{own, key};
    VoiceMediaSession alice_session{alice, key};
    VoiceMediaSession bob_session{bob, key};
    VoiceTransmitPipeline alice_pipeline{-42, false};
    std::size_t alice_samples = 0;

    // Alice's next 20 ms of a -20 dB tone, as the relay delivers it to us.
    Bytes alice_speaks() {
        // The final true holds the gate open, so the result can be dereferenced without a check.
        // The running sample offset continues the tone across frames instead of restarting it each
        // time.
        const auto opus = alice_pipeline.process(test::tone_frame(-20, 440, alice_samples), false, true);
        alice_samples += frame_samples;
        return relay_frame(alice, alice_session.encrypt(*opus));
    }
};

TEST_F(VoiceMediaSessionTest, RelayFramesThatAreRefused) {
    const Bytes good = alice_speaks();
    Bytes forged = good;
    forged.back() ^= 1;
    struct Case {
        const char* name;
        Bytes frame;
        const char* error;
    };
    // A bare key of 32 bytes counts as truncated because no packet follows it, while one byte more
    // passes the length check and fails in parsing. The last row moves Alice's valid packet under
    // Bob's key: the sender's identity is part of what is authenticated.
    const Case cases[] = {
        {"empty", {}, "voice relay frame is truncated"},
        {"exactly 32 bytes", Bytes(alice.begin(), alice.end()), "voice relay frame is truncated"},
        {"33 bytes", relay_frame(alice, Bytes{1}), "voice packet rejected: MalformedPacket"},
        {"altered", forged, "voice packet rejected: AuthenticationFailed"},
        {"under another sender's identity", relay_frame(bob, Bytes(good.begin() + 32, good.end())),
         "voice packet rejected: AuthenticationFailed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT([&] { session.receive(c.frame); }, ThrowsMessage<Error>(StrEq(c.error)));
    }
    EXPECT_EQ(session.jitter_buffer(alice), nullptr) << "no state for senders whose packets never authenticated";
    EXPECT_EQ(session.jitter_buffer(bob), nullptr);
    EXPECT_FALSE(session.playout_mixed());

    // The altered copy of this same packet was refused above, and the original is still accepted.
    // A packet that fails authentication must not be recorded as seen, or a forgery could block
    // the real one.
    session.receive(good);
    ASSERT_NE(session.jitter_buffer(alice), nullptr);
    EXPECT_THAT([&] { session.receive(good); }, ThrowsMessage<Error>(StrEq("voice packet rejected: Replay")));
}

TEST_F(VoiceMediaSessionTest, OwnFramesAreIgnoredWithoutDecrypting) {
    Bytes echo(own.begin(), own.end());
    // Behind the 32-byte key this leaves 68 bytes of filler, which would raise an error if the
    // session tried to read them.
    echo.resize(100, 0xee);  // not a packet at all
    EXPECT_NO_THROW(session.receive(echo));
    EXPECT_EQ(session.jitter_buffer(own), nullptr);
}

TEST_F(VoiceMediaSessionTest, PlaysWhatASenderSays) {
    EXPECT_FALSE(session.playout_mixed()) << "no senders: nothing to play";
    float loudest = 0;
    for (int tick = 0; tick < 10; ++tick) {
        session.receive(alice_speaks());
        const auto mixed = session.playout_mixed();
        ASSERT_TRUE(mixed);
        ASSERT_EQ(mixed->size(), frame_samples);
        loudest = std::max(loudest, peak(*mixed));
    }
    // A level of -20 dB RMS is 0.1, and a sine peaks at the square root of 2 times that, about
    // 0.141.
    EXPECT_NEAR(loudest, std::sqrt(2.0f) * 0.1f, 0.05f);
    EXPECT_FALSE(session.playout_mixed()) << "the only sender is waiting for its next packet";
}

TEST_F(VoiceMediaSessionTest, VolumesScaleAndNeverCarryNonNumbers) {
    struct Case {
        float volume;
        float gain;  // expected output relative to volume 1
    };
    // Volumes are limited to the range 0 to 2: -1 becomes 0, while 3.5 and infinity become 2. A
    // value that is not a number counts as the normal volume of 1.
    for (const Case& c : {Case{0.0f, 0.0f}, Case{0.5f, 0.5f}, Case{-1.0f, 0.0f},
                          Case{std::numeric_limits<float>::quiet_NaN(), 1.0f}, Case{3.5f, 2.0f},
                          Case{std::numeric_limits<float>::infinity(), 2.0f}}) {
        SCOPED_TRACE(c.volume);
        // Both receivers get the same frames and differ only in volume, so codec effects cancel
        // out. Each tracks replays for itself, so the shared frame is new to both.
        VoiceMediaSession reference{own, key}, scaled{own, key};
        VoiceMediaSession sender{alice, key};
        VoiceTransmitPipeline pipeline{-42, false};
        scaled.set_volume(alice, c.volume);  // before any packet of Alice's arrived
        float reference_peak = 0, scaled_peak = 0;
        for (std::size_t tick = 0; tick < 6; ++tick) {
            // A quiet tone, so that twice its level stays clear of clamping.
            const auto opus = pipeline.process(test::tone_frame(-30, 440, tick * frame_samples), false, true);
            const Bytes frame = relay_frame(alice, sender.encrypt(*opus));
            reference.receive(frame);
            scaled.receive(frame);
            const auto a = reference.playout_mixed();
            const auto b = scaled.playout_mixed();
            ASSERT_TRUE(a && b);
            // This needs its own check because peak skips such samples: std::max keeps its first
            // argument when the comparison with NaN is false.
            for (float sample : *b) ASSERT_FALSE(std::isnan(sample));
            reference_peak = std::max(reference_peak, peak(*a));
            scaled_peak = std::max(scaled_peak, peak(*b));
        }
        EXPECT_NEAR(scaled_peak, reference_peak * c.gain, reference_peak * 0.01f);
    }
}

TEST_F(VoiceMediaSessionTest, DeafenedSessionStillDrainsTheBuffers) {
    session.set_deafened(true);
    for (int tick = 0; tick < 20; ++tick) {
        session.receive(alice_speaks());
        // Two packets come in for each playout, so the buffer has to limit its own size, deafened
        // or not.
        session.receive(alice_speaks());  // a sender running fast: two packets per tick
        const auto mixed = session.playout_mixed();
        ASSERT_TRUE(mixed) << "the sender contributes silence";
        EXPECT_EQ(peak(*mixed), 0.0f);
        EXPECT_LE(session.jitter_buffer(alice)->size(), JitterBuffer::capacity);
    }
}

TEST_F(VoiceMediaSessionTest, UndecodableOpusPlaysAsALostFrame) {
    // The decoder needs some real tone first, otherwise concealment would have nothing to continue
    // and the peak could be zero.
    for (int tick = 0; tick < 3; ++tick) {
        session.receive(alice_speaks());
        ASSERT_TRUE(session.playout_mixed());
    }
    // An authentic packet from a member whose Opus payload is junk: concealment, not an error.
    session.receive(relay_frame(alice, alice_session.encrypt(Bytes{0xff, 0xff, 0xff, 0xff})));
    // Declared outside because ASSERT_NO_THROW runs its statement in an inner scope.
    std::optional<AudioFrame> mixed;
    ASSERT_NO_THROW(mixed = session.playout_mixed());
    ASSERT_TRUE(mixed);
    EXPECT_GT(peak(*mixed), 0.0f) << "the decoder continues the tone it was playing";
    session.receive(alice_speaks());
    EXPECT_TRUE(session.playout_mixed()) << "the sender goes on";
}

TEST_F(VoiceMediaSessionTest, SendersWaitingForAGapContributeNothing) {
    const Bytes first = alice_speaks();
    session.receive(first);
    ASSERT_TRUE(session.playout_mixed());
    // The call still encrypts a packet and moves Alice's sequence on. Discarding the result is
    // what creates the gap.
    alice_speaks();  // lost on the way
    session.receive(alice_speaks());
    EXPECT_FALSE(session.playout_mixed()) << "one newer packet is not enough to give up the missing one";
}

TEST(VoiceMixer, EachAdditionIsClampedAtOnce) {
    struct Case {
        std::vector<float> senders;
        float mixed;
    };
    // Clamping only the final sum would give 1.0 for the second row, since 0.8 + 0.8 - 0.5 is 1.1.
    // In the third row the running sum goes -0.5, 0.3, then 1.1, which clamps to 1.
    const Case cases[] = {
        {{0.5f, 0.25f}, 0.75f},
        {{0.8f, 0.8f, -0.5f}, 0.5f},   // 1.6 clamps to 1 before the third sender
        {{-0.5f, 0.8f, 0.8f}, 1.0f},   // the same senders in another order
        {{-0.9f, -0.9f}, -1.0f},
    };
    for (const Case& c : cases) {
        std::array<float, frame_samples> mix{};
        for (float value : c.senders) {
            std::array<float, frame_samples> samples;
            samples.fill(value);
            mix_into(mix, samples);
        }
        EXPECT_FLOAT_EQ(mix[0], c.mixed);
        EXPECT_FLOAT_EQ(mix[frame_samples - 1], c.mixed);
    }
}

TEST(VoiceMixer, VolumeAppliesToDecodedSamplesAndZeroesTheRest) {
    std::array<float, frame_samples> samples;
    samples.fill(0.6f);
    // Only the first 480 samples count as decoded: 0.6 doubled is 1.2 and clamps to 1. The rest
    // still hold 0.6 from the fill and must be silenced, or old samples would be played.
    apply_volume(samples, 480, 2.0f);
    EXPECT_FLOAT_EQ(samples[0], 1.0f);
    EXPECT_FLOAT_EQ(samples[479], 1.0f);
    EXPECT_FLOAT_EQ(samples[480], 0.0f);
    EXPECT_FLOAT_EQ(samples[959], 0.0f);
}

}  // namespace
}  // namespace kestrion::audio
