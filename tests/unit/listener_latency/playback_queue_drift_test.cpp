// The playback queue over a minute of playing: the worker hands over a frame every 20 ms of its clock,
// the sound card takes 480-sample blocks every 10 ms of its own, and now and then the worker's loop
// stalls and then hands over the frames it owes one after another.

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/devices.hpp"

namespace kestrion::audio::playback_drift {
namespace {

constexpr std::int64_t tick_us = 20'000;
constexpr std::int64_t block_us = 10'000;
constexpr std::size_t block_samples = 480;
constexpr std::int64_t one_minute_us = 60'000'000;
// What the queue holds after a block at most once it has settled: the frame that just came and a few
// milliseconds (a tone is cut by whole periods only, so up to two of its periods may stand).
constexpr std::size_t settled_depth = frame_samples + sample_rate * 6 / 1000;

enum class Signal { ramp, tone_440, tone_1000 };

// What the worker sends, by sample number. A ramp that only ever rises shows the order: any sample
// played before one it followed would step down. Tones show clicks: no step may exceed the tone's own.
float signal_at(Signal signal, std::size_t sample) {
    constexpr double amplitude = 0.5;
    constexpr double phase = 0.1;  // never exactly zero, so that a silent sample can only be a dry queue
    const double t = static_cast<double>(sample) / sample_rate;
    switch (signal) {
        case Signal::ramp: return static_cast<float>(0.05 + 2.5e-7 * static_cast<double>(sample));
        case Signal::tone_440: return static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 440 * t + phase));
        case Signal::tone_1000: return static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 1000 * t + phase));
    }
    return 0;
}

double own_step(Signal signal) {
    const double frequency = signal == Signal::tone_440 ? 440 : 1000;
    return 0.5 * 2 * std::sin(std::numbers::pi * frequency / sample_rate);
}

struct Case {
    const char* name;
    double card_ppm;  // positive: the card runs faster than the worker's ticks
    Signal signal;
    std::int64_t stall_at_us = 0;  // the worker's loop stalls here for `stall_us`
    std::int64_t stall_us = 0;
};

struct Outcome {
    std::vector<std::size_t> depth_after_block;
    std::vector<std::int64_t> block_times;
    std::size_t dry_samples = 0;
    std::optional<std::string> fault;
};

Outcome run(const Case& c) {
    auto queue = std::make_shared<FrameQueue>();
    FrameSender sender(queue);
    PlaybackQueue playback(FrameReceiver(queue), 1);
    Outcome outcome;
    std::size_t sent_samples = 0;
    std::int64_t next_tick = 0;
    std::vector<float> block(block_samples);
    float previous = 0.0F;
    bool continuing = false;  // the previous sample was played, not a dry one
    const double block_period = static_cast<double>(block_us) / (1.0 + c.card_ppm * 1e-6);
    for (std::size_t index = 1;; ++index) {
        const auto now = static_cast<std::int64_t>(static_cast<double>(index) * block_period);
        if (now > one_minute_us) break;
        // The worker's ticks due by now; those due while it stalled come at the stall's end, together.
        const bool stalled = now >= c.stall_at_us && now < c.stall_at_us + c.stall_us;
        while (next_tick <= now && !stalled) {
            AudioFrame frame(frame_samples);
            for (float& sample : frame) sample = signal_at(c.signal, sent_samples++);
            sender.offer(std::move(frame));
            next_tick += tick_us;
        }
        playback.fill(std::span<float>(block));
        outcome.depth_after_block.push_back(playback.depth());
        outcome.block_times.push_back(now);
        for (const float sample : block) {
            if (sample == 0.0F) {
                ++outcome.dry_samples;
                continuing = false;  // a dry queue plays silence, as it always did
                continue;
            }
            if (continuing && !outcome.fault) {
                const double step = static_cast<double>(sample) - previous;
                if (c.signal == Signal::ramp && step < 0) {
                    outcome.fault = "stepped back at " + std::to_string(now) + " us";
                } else if (c.signal != Signal::ramp && std::abs(step) > own_step(c.signal) * 1.02) {
                    outcome.fault = "a step of " + std::to_string(step) + " at " + std::to_string(now) + " us";
                }
            }
            previous = sample;
            continuing = true;
        }
    }
    return outcome;
}

std::size_t deepest_from(const Outcome& outcome, std::int64_t from_us) {
    std::size_t deepest = 0;
    for (std::size_t index = 0; index < outcome.block_times.size(); ++index) {
        if (outcome.block_times[index] >= from_us) deepest = std::max(deepest, outcome.depth_after_block[index]);
    }
    return deepest;
}

TEST(PlaybackQueueDrift, DepthReturnsToTargetWithoutClicksOrReordering) {
    constexpr std::int64_t settle_us = 2'000'000;
    const Case cases[] = {
        {"steady clocks", 0, Signal::ramp},
        {"card 0.1% slow: it takes less than it is given", -1000, Signal::ramp},
        {"card 0.1% slow, a tone", -1000, Signal::tone_440},
        {"card 0.1% slow, a tone of whole-sample periods", -1000, Signal::tone_1000},
        {"card 0.1% fast: the queue runs dry now and then", 1000, Signal::ramp},
        {"the worker stalls for 70 ms", 0, Signal::ramp, 20'000'000, 70'000},
        {"the worker stalls for 70 ms in a tone", 0, Signal::tone_440, 20'000'000, 70'000},
        {"stalls on a slow card", -1000, Signal::tone_1000, 20'000'000, 70'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run(c);
        EXPECT_FALSE(outcome.fault) << *outcome.fault;
        EXPECT_LE(deepest_from(outcome, settle_us), c.stall_us == 0 ? settled_depth : 6 * frame_samples)
            << "bounded over the whole minute";
        EXPECT_LE(deepest_from(outcome, one_minute_us - 10'000'000), settled_depth) << "no growth by the end";
        if (c.stall_us > 0) {
            const std::int64_t stall_ends = c.stall_at_us + c.stall_us;
            EXPECT_GE(deepest_from(outcome, stall_ends), settled_depth + 2 * frame_samples)
                << "the stall left delay standing";
            EXPECT_LE(deepest_from(outcome, stall_ends + settle_us), settled_depth) << "and that delay was cut out";
            EXPECT_GE(outcome.dry_samples, block_samples * 5) << "the card played silence while the worker stalled";
        } else if (c.card_ppm > 0) {
            // 0.1% of a minute is 2,880 samples the worker never sent.
            EXPECT_GE(outcome.dry_samples, 2000u);
            EXPECT_LE(outcome.dry_samples, 4000u);
        } else {
            EXPECT_EQ(outcome.dry_samples, 0u);
        }
    }
}

}  // namespace
}  // namespace kestrion::audio::playback_drift
