// The jitter buffer over minutes of a call: a sender whose sound card runs off our playout clock, and
// bursts of packets held up on the way (the sender's machine waking its loop late). The test plays the
// media session's part: one take per tick, and the spare packet taken when the buffer offers it.

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "audio/jitter_buffer.hpp"

namespace kestrion::audio {
namespace {

using CatchUp = JitterBuffer::CatchUp;
using Turn = JitterBuffer::Turn;

constexpr std::int64_t tick_us = 20'000;

Bytes payload_for(std::uint64_t sequence) { return {static_cast<std::uint8_t>(sequence), static_cast<std::uint8_t>(sequence >> 8)}; }

std::uint64_t sequence_of(const Bytes& payload) { return payload[0] | (std::uint64_t{payload[1]} << 8); }

struct Case {
    const char* name;
    double sender_ppm;              // positive: the sender's card runs faster than our ticks
    std::uint64_t held_from = 0;    // packets [held_from, held_from + held_count) are held up
    std::uint64_t held_count = 0;
    std::int64_t held_us = 0;       // by this long each; the relay keeps them in order
    bool pauses = true;             // whether the frames the test plays count as quiet
    std::int64_t phase_us = 7'000;  // when packet 0 arrives, after tick 0
};

struct Outcome {
    std::vector<std::size_t> depth_at_tick;  // packets buffered when each tick came
    std::size_t waits = 0;                   // ticks at which a started sender had nothing to play
    std::size_t catch_ups = 0;
    std::optional<std::string> disorder;
};

Outcome run(const Case& c, std::size_t ticks) {
    JitterBuffer buffer;
    Outcome outcome;
    std::uint64_t next_packet = 0;
    std::int64_t last_arrival = 0;
    std::optional<std::uint64_t> last_played;
    auto arrival_of = [&](std::uint64_t sequence) {
        const double sent = static_cast<double>(sequence) * tick_us / (1.0 + c.sender_ppm * 1e-6);
        const bool held = sequence >= c.held_from && sequence < c.held_from + c.held_count;
        return std::max(last_arrival, c.phase_us + static_cast<std::int64_t>(sent) + (held ? c.held_us : 0));
    };
    auto played = [&](const Bytes& payload) {
        const std::uint64_t sequence = sequence_of(payload);
        if (last_played && sequence != *last_played + 1 && !outcome.disorder) {
            outcome.disorder = "played " + std::to_string(sequence) + " after " + std::to_string(*last_played);
        }
        last_played = sequence;
    };
    for (std::size_t tick = 1; tick <= ticks; ++tick) {
        const auto now = static_cast<std::int64_t>(tick) * tick_us;
        for (std::int64_t arrives = arrival_of(next_packet); arrives <= now; arrives = arrival_of(next_packet)) {
            last_arrival = arrives;
            EXPECT_EQ(buffer.insert(next_packet, payload_for(next_packet)), JitterBuffer::Arrival::buffered);
            ++next_packet;
        }
        outcome.depth_at_tick.push_back(buffer.size());
        const auto playout = buffer.take();
        if (playout.turn == Turn::wait && buffer.position()) ++outcome.waits;
        EXPECT_NE(playout.turn, Turn::give_up) << "nothing is lost, so nothing is given up";
        if (playout.turn != Turn::play) continue;
        played(playout.payload);
        const CatchUp catch_up = buffer.catch_up();
        if (catch_up == CatchUp::now || (catch_up == CatchUp::when_quiet && c.pauses)) {
            played(*buffer.take_spare());
            ++outcome.catch_ups;
        }
    }
    return outcome;
}

std::size_t deepest(const std::vector<std::size_t>& depths, std::size_t from) {
    std::size_t deepest = 0;
    for (std::size_t index = from; index < depths.size(); ++index) deepest = std::max(deepest, depths[index]);
    return deepest;
}

// A tick finds at most the packet it plays and the next one, which may arrive just before it; more
// than that is delay the buffer sheds.
constexpr std::size_t settled_depth = JitterBuffer::standing_catch_up_depth;
// Long enough for a window to stand and the patience for a pause to run out, twice over.
constexpr std::size_t settle_ticks = 5 * JitterBuffer::standing_window_ticks;

TEST(JitterBufferDrift, DepthReturnsToTargetAndNothingIsReordered) {
    constexpr std::size_t ten_minutes = 30'000;
    const Case cases[] = {
        {"steady clocks", 0},
        {"sender 0.1% fast: a frame to shed every 20 s", 1000},
        {"sender 0.1% fast, no pauses to drop at", 1000, 0, 0, 0, false},
        {"sender 0.1% slow: the buffer runs dry now and then", -1000},
        {"a burst of late wake-ups: 20 packets held 70 ms", 0, 5000, 20, 70'000},
        {"a burst of late wake-ups on a fast sender, no pauses", 1000, 5000, 20, 70'000, false},
        {"late wake-ups on a slow sender", -1000, 5000, 20, 70'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run(c, ten_minutes);
        EXPECT_FALSE(outcome.disorder) << *outcome.disorder;
        EXPECT_LE(deepest(outcome.depth_at_tick, settle_ticks), c.held_count == 0 ? settled_depth : 5u)
            << "bounded over the whole call";
        const std::size_t last_minute = ten_minutes - 3000;
        EXPECT_LE(deepest(outcome.depth_at_tick, last_minute), settled_depth) << "no growth by the last minute";
        if (c.held_count > 0) {
            const auto burst_ends = static_cast<std::size_t>(c.held_from + c.held_count);
            EXPECT_GE(deepest(outcome.depth_at_tick, burst_ends), 4u) << "the late burst left delay standing";
            EXPECT_LE(deepest(outcome.depth_at_tick, burst_ends + settle_ticks), settled_depth)
                << "and that delay was shed";
        }
        if (c.sender_ppm > 0) {
            // 0.1% of 30,000 frames arrive beyond what the ticks play.
            EXPECT_GE(outcome.catch_ups, 30u);
            EXPECT_LE(outcome.catch_ups, 30u + 4 * c.held_count);
        }
        if (c.sender_ppm < 0) {
            EXPECT_GE(outcome.waits, 25u) << "a dry buffer waits, and the session plays nothing for the sender";
            EXPECT_LE(outcome.waits, 35u + c.held_count * 4);
        }
    }
}

TEST(JitterBufferDrift, OffersNoSpareUnlessTheNextPacketIsThere) {
    JitterBuffer buffer;
    std::uint64_t next = 0;
    // Two packets at every tick: one stands spare.
    buffer.insert(next, payload_for(next));
    ++next;
    for (std::size_t tick = 0; tick < JitterBuffer::standing_window_ticks; ++tick) {
        buffer.insert(next, payload_for(next));
        ++next;
        ASSERT_EQ(buffer.take().turn, Turn::play);
        if (tick + 1 < JitterBuffer::standing_window_ticks) { EXPECT_EQ(buffer.catch_up(), CatchUp::none); }
    }
    EXPECT_EQ(buffer.catch_up(), CatchUp::when_quiet);
    // The spare was needed after all: the next tick finds only one packet.
    ASSERT_EQ(buffer.take().turn, Turn::play);
    EXPECT_EQ(buffer.catch_up(), CatchUp::none) << "nothing left to play next";
    EXPECT_FALSE(buffer.take_spare());
    buffer.insert(next, payload_for(next));
    ++next;
    ASSERT_EQ(buffer.take().turn, Turn::play);
    EXPECT_EQ(buffer.catch_up(), CatchUp::none) << "a shallow tick starts the watch again";
}

TEST(JitterBufferDrift, WithoutAPauseTheSpareIsPlayedOneWindowLater) {
    JitterBuffer buffer;
    std::uint64_t next = 0;
    for (; next < 3; ++next) buffer.insert(next, payload_for(next));
    std::size_t ticks_until_now = 0;
    for (;;) {
        buffer.insert(next, payload_for(next));
        ++next;
        ASSERT_EQ(buffer.take().turn, Turn::play);
        ++ticks_until_now;
        if (buffer.catch_up() == CatchUp::now) break;
        ASSERT_LT(ticks_until_now, 10 * JitterBuffer::standing_window_ticks);
    }
    EXPECT_EQ(ticks_until_now, 2 * JitterBuffer::standing_window_ticks + 1);
    const std::uint64_t spare = sequence_of(*buffer.take_spare());
    EXPECT_EQ(spare, *buffer.position() - 1);
    EXPECT_EQ(buffer.catch_up(), CatchUp::none) << "a new window starts after each catch-up";
}

}  // namespace
}  // namespace kestrion::audio
