// Playing out faster without clicks, checked with tones: at a drop point no sample may move by more
// than the tone's own step (plus the fade's share of its swing).

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "audio/catch_up.hpp"
#include "audio/voice_media_session.hpp"
#include "audio/voice_transmit_pipeline.hpp"
#include "protocol/core/signing_key.hpp"

namespace kestrion::audio {
namespace {

// Builds sine waves, removes part of them with the catch-up functions, and measures the largest
// jump between neighbouring samples in what is left. The first two tests call fade_into,
// choose_cut and fade_across_cut directly on raw samples. The last sends a tone through the
// transmit pipeline, encryption and two listening sessions that get the same packets on different
// schedules. A splice passes when its largest jump stays near the one an uncut tone makes by
// itself, so a click shows up as a number.
constexpr double amplitude = 0.5;

std::vector<float> tone(double frequency, std::size_t count, double phase = 0.3) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / sample_rate + phase));
    }
    return samples;
}

// Neighbouring samples of a sine differ most around its zero crossing, by 2A·sin(πf/rate). At 48
// kHz and amplitude 0.5, 440 Hz gives about 0.029 and 1 kHz about 0.065.
double own_step(double frequency) { return amplitude * 2 * std::sin(std::numbers::pi * frequency / sample_rate); }

// Widens to double before subtracting, so the difference itself adds no float rounding. Fewer than
// two samples give 0, which passes any upper bound.
double largest_step(const std::vector<float>& samples) {
    double largest = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        largest = std::max(largest, std::abs(static_cast<double>(samples[i]) - samples[i - 1]));
    }
    return largest;
}

TEST(CatchUpTone, TwoFramesFadedIntoOneJoinBothNeighbours) {
    for (const double frequency : {150.0, 440.0, 1000.0, 3000.0}) {
        SCOPED_TRACE(frequency);
        // Four frames of a tone; the middle two become one.
        const std::vector<float> wave = tone(frequency, 4 * frame_samples);
        std::vector<float> played(wave.begin(), wave.begin() + frame_samples);
        std::array<float, frame_samples> first{};
        std::array<float, frame_samples> second{};
        std::copy_n(wave.begin() + frame_samples, frame_samples, first.begin());
        std::copy_n(wave.begin() + 2 * frame_samples, frame_samples, second.begin());
        // The blend is left in first. It has to begin like the second frame of the wave and end
        // like the third, because the untouched first and fourth frames are put on either side of
        // it.
        fade_into(first, second);
        played.insert(played.end(), first.begin(), first.end());
        played.insert(played.end(), wave.begin() + 3 * frame_samples, wave.end());
        // A crossfade adds at most the gap between the two frames times the change in weight per
        // sample. The gap is at most 2 · 0.5 = 1, spread over frame_samples - 1 steps; 1e-6 leaves
        // room for float rounding.
        EXPECT_LE(largest_step(played), own_step(frequency) + 2 * amplitude / (frame_samples - 1) + 1e-6);
    }
}

TEST(CatchUpTone, CutsLineUpWithTheWave) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::size_t longest;
        std::size_t cut;  // 0: any length that lines up
        double step;      // the largest step allowed across the cut
    };
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // The extra cut_fade samples mean that even a cut of longest_cut leaves a full fade's length
    // behind it.
    std::vector<float> noise(longest_cut + cut_fade);
    for (float& sample : noise) sample = std::uniform_real_distribution<float>(-0.3F, 0.3F)(random);
    const Case cases[] = {
        {"440 Hz", tone(440, longest_cut + cut_fade), longest_cut, 0, own_step(440) * 1.02},
        {"1 kHz", tone(1000, longest_cut + cut_fade), longest_cut, 0, own_step(1000) * 1.02},
        {"a deep 150 Hz voice", tone(150, longest_cut + cut_fade), longest_cut, 0, own_step(150) * 1.02},
        {"440 Hz with room for less than two periods: no cut", tone(440, longest_cut + cut_fade), 200, 0, 0},
        {"silence: as long as allowed", std::vector<float>(longest_cut + cut_fade, 0.0F), 500, 500, 0},
        {"noise with less than a frame spare: no cut", noise, longest_cut - 1, 0, 0},
        {"noise with a whole frame spare: cut", noise, longest_cut, 0, 0.6 + 1e-6},
        {"too short to hold a fade", std::vector<float>(cut_fade - 1, 0.5F), longest_cut, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t cut = choose_cut(c.samples, c.longest);
        // A zero step marks the cases with one exact answer: 500 for silence, and 0, meaning no
        // cut, for the others. 440 Hz has a period of about 109 samples, so a limit of 200 cannot
        // hold two.
        if (c.step == 0) {
            EXPECT_EQ(cut, c.cut);
            continue;
        }
        ASSERT_GE(cut, shortest_cut);
        ASSERT_LE(cut, c.longest);
        // The fade changes its input in place, so it works on a copy and c.samples stays available
        // for the comparison below.
        std::vector<float> faded = c.samples;
        fade_across_cut(faded, cut);
        std::vector<float> played(faded.begin() + static_cast<std::ptrdiff_t>(cut), faded.end());
        EXPECT_EQ(played.front(), c.samples.front()) << "what remains starts where the queue started";
        // The 2% margin on tones allows for periods that are not whole samples, such as 109.09 at
        // 440 Hz. Noise within ±0.3 can never step by more than 0.6, so that case really checks
        // that a cut was made.
        EXPECT_LE(largest_step(played), c.step);
    }
}

// Puts the sender's public key in front of the encrypted packet, the form in which both listeners
// receive it.
Bytes relay_frame(const PublicKey& sender, const Bytes& packet) {
    Bytes frame(sender.begin(), sender.end());
    frame.insert(frame.end(), packet.begin(), packet.end());
    return frame;
}

SigningKey member(std::uint8_t seed_byte) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(seed_byte);
    return SigningKey::from_seed(seed);
}

// A sender holding a tone with no pause; the listener gets three packets before its first tick, so three
// stand spare, and then one per tick. The reference listener gets the same packets one per tick.
TEST(CatchUpTone, ASenderStandingDeepIsFadedBackWithoutAJump) {
    const VoiceKey key = VoiceKey::generate();
    const PublicKey own = member(1).public_key();
    const PublicKey alice = member(2).public_key();
    VoiceMediaSession alice_session(alice, key);
    VoiceTransmitPipeline pipeline(-42, false);
    VoiceMediaSession caught_up(own, key);
    VoiceMediaSession reference(own, key);
    const std::vector<float> wave = tone(440, 400 * frame_samples);
    std::size_t sent = 0;
    // Each call sends the next frame of the wave. Three early calls and 397 in the loop use up its
    // 400 frames exactly.
    auto speak = [&] {
        AudioFrame frame(wave.begin() + static_cast<std::ptrdiff_t>(sent * frame_samples),
                         wave.begin() + static_cast<std::ptrdiff_t>((sent + 1) * frame_samples));
        ++sent;
        return relay_frame(alice, alice_session.encrypt(*pipeline.process(std::move(frame), false, true)));
    };
    std::vector<Bytes> early;
    for (int packet = 0; packet < 3; ++packet) early.push_back(speak());
    for (const Bytes& frame : early) caught_up.receive(frame);
    std::vector<float> heard;
    std::vector<float> heard_in_step;
    std::size_t reference_next = 0;
    std::vector<Bytes> sent_frames = early;
    for (std::size_t tick = 0; tick + 3 < 400; ++tick) {
        const Bytes frame = speak();
        sent_frames.push_back(frame);
        caught_up.receive(frame);
        const auto mixed = caught_up.playout_mixed();
        ASSERT_TRUE(mixed) << "never dry: one packet arrives per tick";
        heard.insert(heard.end(), mixed->begin(), mixed->end());
        // The reference gets packet t at tick t, while the other listener has just received packet
        // t + 3. Both are given the same encrypted bytes, so the schedule is the difference
        // between them.
        reference.receive(sent_frames[reference_next++]);
        const auto plain = reference.playout_mixed();
        ASSERT_TRUE(plain);
        heard_in_step.insert(heard_in_step.end(), plain->begin(), plain->end());
    }
    // 400 packets went in over 397 ticks, so an empty buffer means three ticks took a second
    // packet.
    EXPECT_EQ(caught_up.jitter_buffer(alice)->size(), 0u) << "every spare packet was played out";
    EXPECT_EQ(reference.jitter_buffer(alice)->size(), 0u);
    // Opus's first frames fade the tone in; the tone's own step is taken once it plays steadily.
    const std::vector<float> steady(heard_in_step.begin() + 10 * frame_samples, heard_in_step.end());
    const std::vector<float> spliced(heard.begin() + 10 * frame_samples, heard.end());
    // The allowance for the tone comes from the reference's decoded output instead of own_step, so
    // changes made by the codec count equally on both sides. The added term is the fade's share,
    // about 0.001.
    EXPECT_LE(largest_step(spliced), largest_step(steady) + 2 * amplitude / (frame_samples - 1));
}

}  // namespace
}  // namespace kestrion::audio
