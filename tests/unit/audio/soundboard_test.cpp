/*
 * Checks the clips that soundboard_clip renders for a kind byte: their length, their samples
 * against a separate Python rendering, their peak levels and fades, and that the transmit pipeline
 * encodes every frame. A clip is a list of equal frames, so sample n is found in frame n /
 * frame_samples at offset n % frame_samples.
 */
#include "audio/soundboard.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "audio/voice_transmit_pipeline.hpp"
#include "audio_fixtures.hpp"

namespace kestrion::audio {
namespace {

TEST(Soundboard, FrameCountsPerKind) {
    struct Case {
        std::uint8_t kind;
        std::size_t frames;
    };
    // Only 1 and 2 have lengths of their own here; 0 and 255 stand for unlisted kinds, which share
    // one clip.
    for (const Case& c : {Case{1, 45}, Case{2, 55}, Case{0, 32}, Case{3, 32}, Case{255, 32}}) {
        SCOPED_TRACE(int(c.kind));
        const auto clip = soundboard_clip(c.kind);
        ASSERT_EQ(clip.size(), c.frames);
        for (const AudioFrame& frame : clip) ASSERT_EQ(frame.size(), frame_samples);
        EXPECT_EQ(clip.front().front(), 0.0f) << "t = 0 starts every clip at silence";
    }
    EXPECT_EQ(soundboard_clip(0), soundboard_clip(255));
}

TEST(Soundboard, SamplesMatchAnIndependentRendering) {
    // Indices across attack, body, the alert's pitch switches (every 1/7 s = 6857.14 samples) and release.
    const std::vector<std::size_t> indices = {1, 7, 960, 2666, 2667, 6856, 6858, 13713, 13715, 24000,
                                              30000, 30719, 43199, 52799};
    std::string arguments;
    for (std::size_t index : indices) arguments += " " + std::to_string(index);
    for (std::uint8_t kind : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
        SCOPED_TRACE(int(kind));
        const auto reply = nlohmann::json::parse(test::run_peer("soundboard_peer.py", std::to_string(kind) + arguments));
        const auto clip = soundboard_clip(kind);
        ASSERT_EQ(clip.size(), reply.at("frames").get<std::size_t>());
        for (std::size_t index : indices) {
            // The clips differ in length, so one index list serves all three. With 960 samples a
            // frame, 30719, 43199 and 52799 are the last samples of 32, 45 and 55 frames.
            if (index >= clip.size() * frame_samples) continue;
            SCOPED_TRACE(index);
            const float expected = reply.at("samples").at(std::to_string(index)).get<float>();
            EXPECT_NEAR(clip[index / frame_samples][index % frame_samples], expected, 2e-6f);
        }
    }
}

TEST(Soundboard, LevelsAndEnvelope) {
    // Kind 1 at t = 0.5 s: attack and release are both 1, so the sample is 0.24 times the tone.
    const auto warble = soundboard_clip(1);
    const float t = 0.5f;
    // At t = 0.5 the frequency is sin(2.5) x 90 + 420, about 473.9, and the phase about 1489
    // radians. Floats are some 0.0001 apart there, so the arithmetic must stay in float and in
    // this order to match the clip.
    const float tone = std::sin(((std::sin(5.0f * t) * 90.0f + 420.0f) * 6.2831855f) * t);
    EXPECT_FLOAT_EQ(warble[24000 / frame_samples][24000 % frame_samples], 0.24f * tone);

    auto peak = [](const std::vector<AudioFrame>& clip) {
        float largest = 0;
        for (const auto& frame : clip)
            for (float sample : frame) largest = std::max(largest, std::abs(sample));
        return largest;
    };
    // The upper bound is the clip's gain; the lower one shows that the envelope really opens to
    // nearly full level.
    EXPECT_LE(peak(warble), 0.24f);
    EXPECT_GT(peak(warble), 0.23f);
    EXPECT_LE(peak(soundboard_clip(2)), 0.48f);
    EXPECT_GT(peak(soundboard_clip(2)), 0.40f);

    // The alert stops at 640 ms while its fade runs to 650 ms: the last sample still has about 0.07 of
    // full release, so its envelope is near 0.07 x 0.24.
    const auto alert = soundboard_clip(3);
    float last_frame_peak = 0;
    for (float sample : alert.back()) last_frame_peak = std::max(last_frame_peak, std::abs(sample));
    // The bounds are about 0.015 and 0.072: a clip faded to silence falls below them, one cut off
    // without a fade rises above.
    EXPECT_GT(last_frame_peak, 0.07f * 0.24f * 0.9f);
    EXPECT_LT(last_frame_peak, 0.24f * 0.3f);
}

TEST(Soundboard, EveryFrameEncodes) {
    // One pipeline encodes all three clips in turn, so its state carries over from clip to clip.
    VoiceTransmitPipeline pipeline(-42, true);
    for (std::uint8_t kind : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}}) {
        for (const AudioFrame& frame : soundboard_clip(kind)) EXPECT_FALSE(pipeline.process_soundboard(frame).empty());
    }
    EXPECT_EQ(pipeline.hangover_left(), 0) << "soundboard frames leave the gate alone";
}

}  // namespace
}  // namespace kestrion::audio
