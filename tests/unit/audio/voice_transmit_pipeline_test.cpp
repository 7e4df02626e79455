/*
 * Checks which captured frames are encoded and sent, and how they sound afterwards. A frame of 960
 * samples enters process, which compares its RMS level with a threshold fixed at construction and
 * returns an Opus packet or nothing. A loud frame refills a hangover counter that lets following
 * quiet frames through, so results depend on the frames before, and tests that need a closed gate
 * start with a new pipeline. The expander and the decoder are also exercised directly.
 */
#include "audio/voice_transmit_pipeline.hpp"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio_fixtures.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::audio {
namespace {

using test::silent_frame;
using test::tone_frame;

TEST(VoiceGate, ThresholdIsClampedToMinus60ToMinus10Decibels) {
    struct Case {
        std::int32_t option_db;
        double linear;
    };
    // The linear value is 10 to the power of dB/20, so -42 dB gives about 0.00794. Options outside
    // the range land on its nearest end, including the extreme integers.
    for (const Case& c : {Case{-5, 0.316228}, Case{-10, 0.316228}, Case{-42, 0.00794328}, Case{-60, 0.001},
                          Case{-80, 0.001}, Case{INT32_MIN, 0.001}, Case{INT32_MAX, 0.316228}}) {
        SCOPED_TRACE(c.option_db);
        EXPECT_NEAR(VoiceTransmitPipeline(c.option_db, false).gate_threshold(), c.linear, c.linear * 1e-5);
    }
}

TEST(VoiceGate, TonesOfKnownLevel) {
    // RMS level of a sine in dB against the default -42 dB gate; each case starts with no hangover.
    struct Case {
        float rms_db;
        bool sent;
    };
    for (const Case& c : {Case{-20, true}, Case{-41, true}, Case{-43, false}, Case{-70, false}}) {
        SCOPED_TRACE(c.rms_db);
        // A pipeline shared between rows would carry the hangover of the loud tones into the -43
        // dB row and send it.
        VoiceTransmitPipeline pipeline(-42, false);
        EXPECT_EQ(pipeline.process(tone_frame(c.rms_db), false, false).has_value(), c.sent);
    }
}

TEST(VoiceGate, LevelEqualToTheThresholdIsSent) {
    VoiceTransmitPipeline pipeline(-42, false);
    const float threshold = pipeline.gate_threshold();
    // A frame whose computed level is exactly the threshold: a constant frame just below it, with its
    // first sample raised one step at a time until the level reaches the threshold.
    AudioFrame at_threshold(frame_samples, threshold);
    // The level of a constant frame is about its sample value, but rounding can leave it at or
    // above the threshold. Lowering all samples together gets it just below.
    while (frame_level(at_threshold) >= threshold) {
        for (float& sample : at_threshold) sample = std::nextafter(sample, 0.0f);
    }
    AudioFrame below = at_threshold;
    // Raising one sample out of 960 moves the level in far finer steps than raising all of them,
    // so it can meet the threshold exactly. The step limit keeps a miss from looping for very
    // long.
    for (int step = 0; step < 1'000'000 && frame_level(at_threshold) < threshold; ++step) {
        at_threshold[0] = std::nextafter(at_threshold[0], 1.0f);
    }
    ASSERT_EQ(frame_level(at_threshold), threshold);
    ASSERT_LT(frame_level(below), threshold);

    // The quieter frame has to go first: after a sent frame the hangover would let it through.
    EXPECT_FALSE(pipeline.process(below, false, false));
    EXPECT_TRUE(pipeline.process(at_threshold, false, false));
}

TEST(VoiceGate, HangoverSendsExactlyTenMoreFrames) {
    VoiceTransmitPipeline pipeline(-42, true);
    ASSERT_TRUE(pipeline.process(tone_frame(-20), false, false));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(pipeline.process(silent_frame(), false, false)) << "hangover frame " << i;
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(pipeline.process(silent_frame(), false, false));
    EXPECT_TRUE(pipeline.process(tone_frame(-20), false, false)) << "the gate opens again";
    EXPECT_EQ(pipeline.hangover_left(), 10);
}

TEST(VoiceGate, MuteSendsNothingAndLeavesTheHangover) {
    VoiceTransmitPipeline pipeline(-42, false);
    ASSERT_TRUE(pipeline.process(tone_frame(-20), false, false));
    ASSERT_TRUE(pipeline.process(silent_frame(), false, false));
    ASSERT_EQ(pipeline.hangover_left(), 9);
    // Mute wins over both a loud frame and the open flag. Neither muted call refills the counter
    // to 10 or takes it below 9.
    EXPECT_FALSE(pipeline.process(tone_frame(-20), true, true));
    EXPECT_FALSE(pipeline.process(silent_frame(), true, false));
    EXPECT_EQ(pipeline.hangover_left(), 9);
}

TEST(VoiceGate, OpenFlagSendsSilence) {
    VoiceTransmitPipeline pipeline(-42, true);
    // Twenty frames are twice the hangover, so the open flag alone must be keeping the gate open.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(pipeline.process(silent_frame(), false, true));
}

TEST(VoiceGate, FramesOfTheWrongLengthAreRefused) {
    VoiceTransmitPipeline pipeline(-42, false);
    for (std::size_t length : {std::size_t{0}, std::size_t{959}, std::size_t{961}}) {
        EXPECT_THAT([&] { (void)pipeline.process(AudioFrame(length), false, true); },
                    ::testing::ThrowsMessage<kestrion::Error>(::testing::StrEq("voice frame must contain 960 samples")));
        EXPECT_THAT([&] { (void)pipeline.process_soundboard(AudioFrame(length)); },
                    ::testing::ThrowsMessage<kestrion::Error>(::testing::StrEq("invalid soundboard frame")));
    }
}

// Below a knee, the larger of 0.35 times the threshold and 0.002, a sample is multiplied by the
// square of its ratio to the knee. Half the knee is therefore scaled by a quarter and comes out as
// an eighth of the knee. The sign is kept, and results are limited to -1 to 1.
TEST(DownwardExpander, PullsQuietSamplesTowardsZero) {
    struct Case {
        float threshold;
        float in;
        float out;
    };
    const float minus_42 = VoiceTransmitPipeline(-42, true).gate_threshold();
    const float knee_42 = 0.35f * minus_42;  // about 0.00278, above the 0.002 floor
    const Case cases[] = {
        {0.001f, 0.001f, 0.00025f},        // -60 dB: the knee is the 0.002 floor; (0.5)^2 of the sample
        {0.001f, -0.001f, -0.00025f},
        {0.001f, 0.002f, 0.002f},          // at the knee: unchanged
        {0.001f, 0.5f, 0.5f},
        {0.001f, 0.0f, 0.0f},
        {minus_42, knee_42 / 2, knee_42 / 8},
        {0.001f, 1.5f, 1.0f},              // clamped
        {0.001f, -3.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        AudioFrame frame(frame_samples, c.in);
        apply_downward_expander(frame, c.threshold);
        // The small constant keeps the tolerance above zero for the row that expects 0.
        EXPECT_NEAR(frame[0], c.out, std::abs(c.out) * 1e-5f + 1e-9f);
    }
}

TEST(VoiceCodec, EncodedToneDecodesWithItsLevel) {
    VoiceTransmitPipeline pipeline(-42, false);
    VoiceDecoder decoder;
    std::array<float, frame_samples> decoded{};
    float level = 0;
    for (std::size_t frame = 0; frame < 10; ++frame) {
        const auto packet = pipeline.process(tone_frame(-20, 440, frame * frame_samples), false, false);
        ASSERT_TRUE(packet);
        EXPECT_LE(packet->size(), 7662u);
        ASSERT_EQ(decoder.decode(*packet, decoded), frame_samples);
        // Overwritten on each pass, so the check below sees only the tenth frame, once the codec
        // has settled.
        level = frame_level(AudioFrame(decoded.begin(), decoded.end()));
    }
    EXPECT_NEAR(20 * std::log10(level), -20.0, 1.5) << "a steady tone keeps its level through the codec";
    EXPECT_EQ(decoder.decode(Bytes{0xff, 0xff, 0xff}, decoded), std::nullopt) << "junk does not decode";
    // Concealment still yields a full frame right after a packet that failed to decode.
    EXPECT_EQ(decoder.conceal(decoded), frame_samples);
}

}  // namespace
}  // namespace kestrion::audio
