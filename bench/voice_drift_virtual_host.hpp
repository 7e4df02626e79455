#pragma once
// The pieces of the long-call drift benchmark that stand in for the machine: a sound card whose
// callbacks the simulation calls at the times it chooses, and threads that wake up late now and then.
// Time is virtual: nanoseconds since the call's start, carried as steady-clock time points so that the
// tone and onset helpers of the real-time benchmark serve unchanged.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>

#include "audio/host.hpp"
#include "bench/voice_e2e_realtime_host.hpp"

namespace kestrion::bench {

using VirtualTime = std::chrono::nanoseconds;

inline SteadyClock::time_point at(VirtualTime time) { return SteadyClock::time_point(time); }

// A device whose one capture and one playback stream are driven by hand: `capture` and `playback` are
// the callbacks the device layer handed over when it built its streams.
class VirtualSoundCard final : public OneDeviceHost {
public:
    audio::CaptureCallback capture;
    audio::PlaybackCallback playback;

    std::unique_ptr<audio::AudioStream> build_capture_stream(audio::DeviceIndex, const audio::StreamConfig&,
                                                             audio::CaptureCallback data,
                                                             audio::StreamErrorCallback) override {
        capture = std::move(data);
        return std::make_unique<Idle>();
    }
    std::unique_ptr<audio::AudioStream> build_playback_stream(audio::DeviceIndex, const audio::StreamConfig&,
                                                              audio::PlaybackCallback data,
                                                              audio::StreamErrorCallback) override {
        playback = std::move(data);
        return std::make_unique<Idle>();
    }

private:
    struct Idle final : audio::AudioStream {
        void start() override {}
    };
};

// How late a sleeping thread wakes: a scheduling jitter on every wake-up, and now and then a machine
// too busy to run it for up to 15 ms.
class Wakeups {
public:
    static constexpr VirtualTime longest_late_wakeup = std::chrono::milliseconds(15);
    static constexpr VirtualTime scheduling_jitter = std::chrono::microseconds(200);

    Wakeups(std::uint32_t seed, double late_share) : random_(seed), late_share_(late_share) {}

    VirtualTime delay() {
        if (std::uniform_real_distribution<double>(0.0, 1.0)(random_) < late_share_) {
            return VirtualTime(std::uniform_int_distribution<std::int64_t>(0, longest_late_wakeup.count())(random_));
        }
        return VirtualTime(std::uniform_int_distribution<std::int64_t>(0, scheduling_jitter.count())(random_));
    }
    double late_share() const { return late_share_; }

private:
    std::mt19937 random_;
    double late_share_;
};

// A periodic wake-up on a clock of its own, as a device callback or a loop's timer: due every `period`,
// late by the wake-up delay when it really slept, and at once, one after another, when it fell behind.
class PacedWakeup {
public:
    explicit PacedWakeup(VirtualTime period) : period_(period), due_(period) {}

    // When the next run happens, given when the previous one ended.
    VirtualTime next_run(VirtualTime now, Wakeups& wakeups) {
        if (!planned_) planned_ = due_ > now ? due_ + wakeups.delay() : now;
        return *planned_;
    }
    void ran() {
        due_ += period_;
        planned_.reset();
    }
    VirtualTime due() const { return due_; }

private:
    VirtualTime period_;
    VirtualTime due_;
    std::optional<VirtualTime> planned_;
};

}  // namespace kestrion::bench
