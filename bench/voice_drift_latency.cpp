// Mouth-to-ear latency over a long two-member call whose sound cards run at clocks of their own, on a
// virtual clock so that ten minutes of call take seconds. The speaking member's microphone plays the
// tone bursts of bench_voice_e2e_latency; everything between its capture callback and the listener's
// playback callback is the client's own code (capture queue, gate and Opus, sealing, the listener's
// jitter buffer, 20 ms playout, playback queue), driven the way the call's loop drives it: a 5 ms
// microphone tick on the speaker's side, relay frames and a 20 ms playout tick on the listener's.
// The relay leg is a fixed 1 ms plus up to 1 ms of jitter, as on loopback.
//
// Clocks: system clocks agree (NTP keeps them within a few parts per million); the sound cards do
// not. In the first run the playback card is 0.1% slower than the capture card (the capture card
// 0.05% fast, the playback card 0.05% slow, so both the jitter buffer and the playback queue see
// drift), in the second run 0.1% faster. Every wake-up of every thread (both sound cards' callbacks,
// both loops) is late by up to 0.2 ms, and one in two hundred by 0-15 ms, as on a busy machine: each
// thread is held up so about every one or two seconds (the speaker's 5 ms microphone tick once a
// second), at random moments, now and then several close together.
//
// Goal: median under 45 ms and p99 under 60 ms in every minute, and no growth from the first minute to
// the last. Prints figures only.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <exception>
#include <random>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "audio/devices.hpp"
#include "audio/voice_media_session.hpp"
#include "audio/voice_transmit_pipeline.hpp"
#include "bench/smoke_run.hpp"
#include "bench/voice_drift_virtual_host.hpp"
#include "bench/voice_e2e_realtime_host.hpp"
#include "protocol/core/signing_key.hpp"

namespace {

using namespace kestrion;
using namespace std::chrono_literals;
using bench::SteadyClock;
using bench::VirtualTime;

// The brief run (scripts/bench --smoke) simulates two minutes: enough to see a minute's figures change.
const auto call_length = std::chrono::minutes(bench::smoke_run() ? 2 : 10);
constexpr auto device_block_period = std::chrono::milliseconds(10);
constexpr auto microphone_period = std::chrono::milliseconds(5);
constexpr auto playout_period = std::chrono::milliseconds(20);
constexpr auto relay_delay = std::chrono::milliseconds(1);
constexpr auto relay_jitter = std::chrono::milliseconds(1);
constexpr std::size_t burst_period_samples = audio::frame_samples * 14;
// Share of wake-ups that come 0-15 ms late, unless the command line names another (in percent):
//   bench_voice_drift_latency [late-wake-up-percent]
constexpr double default_late_wakeup_share = 0.005;
constexpr double median_goal_ms = 45.0;
constexpr double p99_goal_ms = 60.0;

struct Drift {
    const char* name;
    double capture_ppm;   // the speaker's capture card against true time; positive runs fast
    double playback_ppm;  // the listener's playback card likewise
};

VirtualTime period_at(std::chrono::milliseconds nominal, double ppm) {
    const auto nanoseconds = std::chrono::duration_cast<VirtualTime>(nominal).count();
    return VirtualTime(static_cast<std::int64_t>(std::llround(static_cast<double>(nanoseconds) / (1.0 + ppm * 1e-6))));
}

double milliseconds(VirtualTime span) { return std::chrono::duration<double, std::milli>(span).count(); }

std::array<std::uint8_t, 32> seed_of(std::uint8_t byte) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(byte);
    return seed;
}

struct RelayFrame {
    VirtualTime arrives;
    Bytes bytes;
};

// The speaking member: its capture card, its call's microphone tick, and what it sends.
class Speaker {
public:
    Speaker(const VoiceKey& key, const Drift& drift, double late_share, std::uint32_t seed)
        : identity_(SigningKey::from_seed(seed_of(2)).public_key()), session_(identity_, key),
          card_(std::make_shared<bench::VirtualSoundCard>()),
          capture_(audio::VoiceCapture::start(card_, audio::system_default_device)), pipeline_(-42, true),
          mouth_(burst_period_samples), block_(bench::device_block_samples), card_wakeups_(seed, late_share),
          loop_wakeups_(seed + 1, late_share), card_clock_(period_at(device_block_period, drift.capture_ppm)),
          microphone_(microphone_period), relay_random_(seed + 2) {}

    VirtualTime next_card_run() { return card_clock_.next_run(card_now_, card_wakeups_); }
    VirtualTime next_tick_run() { return microphone_.next_run(tick_now_, loop_wakeups_); }

    void run_card(VirtualTime now) {
        card_now_ = now;
        card_clock_.ran();
        mouth_.fill(block_, bench::at(now));
        card_->capture(std::span<const float>(block_));
    }

    // One microphone tick: every waiting frame through the gate and Opus, sealed, onto the relay.
    void run_tick(VirtualTime now, std::deque<RelayFrame>& relay) {
        tick_now_ = now;
        microphone_.ran();
        while (auto frame = capture_.try_frame()) {
            auto packet = pipeline_.process(std::move(*frame), false, true);
            if (!packet) continue;
            const Bytes sealed = session_.encrypt(*packet);
            // Sized once and filled: GCC 12 takes an insert after the identity for a write past it.
            Bytes message(identity_.size() + sealed.size());
            const auto after_identity = std::copy(identity_.begin(), identity_.end(), message.begin());
            std::copy(sealed.begin(), sealed.end(), after_identity);
            const VirtualTime jitter(std::uniform_int_distribution<std::int64_t>(
                0, std::chrono::duration_cast<VirtualTime>(relay_jitter).count())(relay_random_));
            // The relay keeps one sender's frames in order.
            const VirtualTime arrives =
                std::max(now + relay_delay + jitter, relay.empty() ? VirtualTime{} : relay.back().arrives);
            relay.push_back({arrives, std::move(message)});
        }
    }

    std::vector<SteadyClock::time_point> burst_starts() const { return mouth_.starts().times(); }

private:
    PublicKey identity_;
    audio::VoiceMediaSession session_;
    std::shared_ptr<bench::VirtualSoundCard> card_;
    audio::VoiceCapture capture_;
    audio::VoiceTransmitPipeline pipeline_;
    bench::ToneBursts mouth_;
    std::vector<float> block_;
    bench::Wakeups card_wakeups_;
    bench::Wakeups loop_wakeups_;
    bench::PacedWakeup card_clock_;
    bench::PacedWakeup microphone_;
    VirtualTime card_now_{};
    VirtualTime tick_now_{};
    std::mt19937 relay_random_;
};

// The listening member: its call's loop (relay frames and the playout tick) and its playback card.
class Listener {
public:
    Listener(const VoiceKey& key, const Drift& drift, double late_share, std::uint32_t seed)
        : session_(SigningKey::from_seed(seed_of(3)).public_key(), key),
          card_(std::make_shared<bench::VirtualSoundCard>()),
          playback_(audio::VoicePlayback::start(card_, audio::system_default_device)),
          block_(bench::device_block_samples), card_wakeups_(seed, late_share),
          loop_wakeups_(seed + 1, late_share), card_clock_(period_at(device_block_period, drift.playback_ppm)),
          playout_(playout_period) {}

    VirtualTime next_card_run() { return card_clock_.next_run(card_now_, card_wakeups_); }

    // The loop sleeps until its playout tick is due or a relay frame arrives, whichever comes first.
    VirtualTime next_loop_run(const std::deque<RelayFrame>& relay) {
        if (!loop_wake_) {
            const VirtualTime wanted = relay.empty() ? playout_.due() : std::min(playout_.due(), relay.front().arrives);
            loop_wake_ = wanted > loop_now_ ? wanted + loop_wakeups_.delay() : loop_now_;
        }
        return *loop_wake_;
    }

    void run_card(VirtualTime now) {
        card_now_ = now;
        card_clock_.ran();
        card_->playback(std::span<float>(block_));
        ears_.see(block_, bench::at(now));
    }

    // One turn of the loop: the oldest ready source, a relay frame or a (possibly overdue) tick.
    void run_loop(VirtualTime now, std::deque<RelayFrame>& relay) {
        loop_now_ = now;
        loop_wake_.reset();
        const bool frame_ready = !relay.empty() && relay.front().arrives <= now;
        const bool tick_ready = playout_.due() <= now;
        if (frame_ready && (!tick_ready || relay.front().arrives <= playout_.due())) {
            try {
                session_.receive(relay.front().bytes);
            } catch (const std::exception&) {
                // As in the call: a refused frame concerns that frame alone.
            }
            relay.pop_front();
        } else if (tick_ready) {
            playout_.ran();
            if (auto mixed = session_.playout_mixed()) playback_.enqueue(std::move(*mixed));
        }
    }

    std::vector<SteadyClock::time_point> onsets() const { return ears_.onsets().times(); }

private:
    audio::VoiceMediaSession session_;
    std::shared_ptr<bench::VirtualSoundCard> card_;
    audio::VoicePlayback playback_;
    bench::OnsetDetector ears_;
    std::vector<float> block_;
    bench::Wakeups card_wakeups_;
    bench::Wakeups loop_wakeups_;
    bench::PacedWakeup card_clock_;
    bench::PacedWakeup playout_;
    VirtualTime card_now_{};
    VirtualTime loop_now_{};
    std::optional<VirtualTime> loop_wake_;
};

double percentile(const std::vector<double>& sorted, double share) {
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
    return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

struct Minute {
    std::vector<double> latencies;
    std::size_t sent = 0;
};

// Onsets are paired with bursts in order. A queue that grows past the burst period would make "the
// latest burst before the onset" the wrong one, so each onset takes the oldest burst not yet heard,
// unless the next one also started before it and fits the latency of the previous onset better (the
// older burst was then never heard).
std::vector<Minute> per_minute(const std::vector<SteadyClock::time_point>& starts,
                               const std::vector<SteadyClock::time_point>& onsets) {
    const auto minutes = static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::minutes>(call_length).count());
    std::vector<Minute> result(minutes);
    auto minute_of = [&](SteadyClock::time_point start) {
        return std::min(minutes - 1, static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::minutes>(
                                         start.time_since_epoch()).count()));
    };
    for (const auto start : starts) ++result[minute_of(start)].sent;
    std::size_t next = 0;
    std::optional<double> previous;
    for (const auto onset : onsets) {
        auto latency_to = [&](std::size_t index) { return milliseconds(onset - starts[index]); };
        while (previous && next + 1 < starts.size() && starts[next + 1] <= onset &&
               std::abs(latency_to(next + 1) - *previous) < std::abs(latency_to(next) - *previous)) {
            ++next;
        }
        if (next == starts.size() || starts[next] > onset) continue;
        previous = latency_to(next);
        result[minute_of(starts[next])].latencies.push_back(*previous);
        ++next;
    }
    return result;
}

void simulate(const Drift& drift, double late_share, std::uint32_t seed) {
    const VoiceKey key = VoiceKey::generate();
    Speaker speaker(key, drift, late_share, seed);
    Listener listener(key, drift, late_share, seed + 10);
    std::deque<RelayFrame> relay;
    const auto end = std::chrono::duration_cast<VirtualTime>(call_length);
    for (;;) {
        const VirtualTime times[] = {speaker.next_card_run(), speaker.next_tick_run(), listener.next_loop_run(relay),
                                     listener.next_card_run()};
        const auto first = std::min_element(std::begin(times), std::end(times));
        if (*first >= end) break;
        switch (first - std::begin(times)) {
            case 0: speaker.run_card(*first); break;
            case 1: speaker.run_tick(*first, relay); break;
            case 2: listener.run_loop(*first, relay); break;
            default: listener.run_card(*first); break;
        }
    }

    fmt::print("== {}: capture card {:+.0f} ppm, playback card {:+.0f} ppm\n", drift.name, drift.capture_ppm,
               drift.playback_ppm);
    fmt::print("  minute   heard   median ms   p99 ms   max ms\n");
    const auto minutes = per_minute(speaker.burst_starts(), listener.onsets());
    bool goal_met = true;
    std::optional<double> first_median;
    double last_median = 0;
    for (std::size_t index = 0; index < minutes.size(); ++index) {
        auto values = minutes[index].latencies;
        if (values.empty()) {
            fmt::print("  {:>6}   0/{:<4}  nothing heard\n", index + 1, minutes[index].sent);
            goal_met = false;
            continue;
        }
        std::sort(values.begin(), values.end());
        const double median = percentile(values, 0.5);
        const double p99 = percentile(values, 0.99);
        goal_met = goal_met && median < median_goal_ms && p99 < p99_goal_ms;
        if (!first_median) first_median = median;
        last_median = median;
        fmt::print("  {:>6}   {:>3}/{:<4} {:>9.1f} {:>8.1f} {:>8.1f}\n", index + 1, values.size(), minutes[index].sent,
                   median, p99, values.back());
    }
    fmt::print("  median from the first minute to the last: {:+.1f} ms; goal (median < {:.0f}, p99 < {:.0f} in every"
               " minute) {}\n",
               first_median ? last_median - *first_median : 0.0, median_goal_ms, p99_goal_ms,
               goal_met ? "met" : "not met");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        double late_share = default_late_wakeup_share;
        if (argc > 1) {
            const std::string_view text = argv[1];
            double percent = -1.0;
            const auto parsed = std::from_chars(text.data(), text.data() + text.size(), percent);
            if (parsed.ec != std::errc{} || parsed.ptr != text.data() + text.size() || percent < 0.0 || percent > 100.0) {
                throw std::invalid_argument("usage: bench_voice_drift_latency [late-wake-up-percent, 0 to 100]");
            }
            late_share = percent / 100.0;
        }
        fmt::print("Voice mouth-to-ear latency over a simulated {}-minute call, capture callback to playback callback;"
                   " {:.1f}% of wake-ups late by 0-15 ms\n",
                   std::chrono::duration_cast<std::chrono::minutes>(call_length).count(), late_share * 100);
        simulate({"playback 0.1% slower than capture", 500, -500}, late_share, 1);
        simulate({"playback 0.1% faster than capture", -500, 500}, late_share, 2);
        return 0;
    } catch (const std::exception& error) {
        fmt::print(stderr, "bench_voice_drift_latency: {}\n", error.what());
        return 1;
    }
}
