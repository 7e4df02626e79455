#pragma once
// A stand-in sound card for the voice latency benchmark: one 48 kHz mono f32 device whose capture and
// playback streams each run on a thread of their own and move 480-sample blocks every 10 ms on the
// steady clock, as a device's callbacks would. The speaking member's microphone plays tone bursts and
// notes when each one entered the capture callback; a listener's speaker notes when a burst's onset
// came out of the playback callback.

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "audio/audio_frame.hpp"
#include "audio/host.hpp"

namespace kestrion::bench {

using SteadyClock = std::chrono::steady_clock;

inline constexpr std::size_t device_block_samples = 480;
inline constexpr auto device_block_period = std::chrono::milliseconds(10);

// The steady-clock times of one kind of event, written by an audio thread and read by the benchmark.
class TimeLog {
public:
    void add(SteadyClock::time_point when) {
        const std::lock_guard lock(mutex_);
        times_.push_back(when);
    }
    std::vector<SteadyClock::time_point> times() const {
        const std::lock_guard lock(mutex_);
        return times_;
    }
    std::size_t count_since(SteadyClock::time_point start) const {
        const std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const auto when : times_) count += when >= start ? 1 : 0;
        return count;
    }

private:
    mutable std::mutex mutex_;
    std::vector<SteadyClock::time_point> times_;
};

// What the microphone hears: tone bursts that start on a frame boundary, so each burst's first sample is
// the first sample of a block and of a 960-sample frame.
class ToneBursts {
public:
    static constexpr float tone_hz = 1000.0F;
    static constexpr float amplitude = 0.5F;
    static constexpr std::size_t burst_samples = audio::sample_rate * 60 / 1000;

    explicit ToneBursts(std::size_t period_samples) : period_samples_(period_samples) {}

    void fill(std::span<float> block, SteadyClock::time_point entered) {
        if (next_sample_ % period_samples_ == 0) starts_.add(entered);
        for (float& sample : block) {
            const std::size_t position = next_sample_++ % period_samples_;
            const float phase = 2.0F * std::numbers::pi_v<float> * tone_hz * static_cast<float>(position) /
                                static_cast<float>(audio::sample_rate);
            sample = position < burst_samples ? amplitude * std::sin(phase) : 0.0F;
        }
    }
    const TimeLog& starts() const { return starts_; }

private:
    std::size_t period_samples_;
    std::size_t next_sample_ = 0;
    TimeLog starts_;
};

// What a speaker plays: the first sample whose magnitude crosses the threshold starts a burst, at the
// block's time plus that sample's offset; the next burst counts only after a stretch of quiet.
class OnsetDetector {
public:
    static constexpr float threshold = 0.1F;
    static constexpr std::size_t quiet_samples_to_rearm = audio::sample_rate * 100 / 1000;

    void see(std::span<const float> block, SteadyClock::time_point left) {
        if (armed_) {
            for (std::size_t offset = 0; offset < block.size(); ++offset) {
                if (std::abs(block[offset]) < threshold) continue;
                const auto into_block = std::chrono::duration<double>(static_cast<double>(offset) / audio::sample_rate);
                onsets_.add(left + std::chrono::duration_cast<SteadyClock::duration>(into_block));
                armed_ = false;
                quiet_ = 0;
                return;
            }
            return;
        }
        float peak = 0.0F;
        for (const float sample : block) peak = std::max(peak, std::abs(sample));
        quiet_ = peak < threshold ? quiet_ + block.size() : 0;
        if (quiet_ >= quiet_samples_to_rearm) armed_ = true;
    }
    const TimeLog& onsets() const { return onsets_; }

private:
    bool armed_ = true;
    std::size_t quiet_ = 0;
    TimeLog onsets_;
};

// How late the stand-in device's callbacks ran: a machine too busy to wake a thread on time stalls the
// call's threads as well, and the latency shows what the call's queues make of that.
class CallbackLateness {
public:
    void note(SteadyClock::duration late) {
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(late).count();
        auto worst = worst_.load();
        while (nanoseconds > worst && !worst_.compare_exchange_weak(worst, nanoseconds)) {}
    }
    // The worst since the last call.
    std::chrono::nanoseconds take_worst() { return std::chrono::nanoseconds(worst_.exchange(0)); }

private:
    std::atomic<std::int64_t> worst_{0};
};

// Calls `step` every 10 ms on the steady clock from a thread of its own; late steps catch up one after
// another, as a device's callbacks do after a stall.
class PacedStream final : public audio::AudioStream {
public:
    using Step = std::function<void()>;
    using Started = std::function<void(clockid_t)>;

    PacedStream(Step step, Started started, CallbackLateness& lateness)
        : step_(std::move(step)), started_(std::move(started)), lateness_(lateness) {}
    ~PacedStream() override {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    PacedStream(const PacedStream&) = delete;
    PacedStream& operator=(const PacedStream&) = delete;

    void start() override {
        thread_ = std::thread([this] {
            auto next = SteadyClock::now();
            while (!stopping_) {
                next += device_block_period;
                std::this_thread::sleep_until(next);
                lateness_.note(SteadyClock::now() - next);
                step_();
            }
        });
        clockid_t cpu_clock{};
        if (pthread_getcpuclockid(thread_.native_handle(), &cpu_clock) == 0) started_(cpu_clock);
    }

private:
    Step step_;
    Started started_;
    CallbackLateness& lateness_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A host with one 48 kHz mono f32 device that both captures and plays; its streams are the
// benchmark's own.
class OneDeviceHost : public audio::AudioHost {
public:
    std::vector<audio::DeviceIndex> list_devices() override { return {0}; }
    bool can_capture(audio::DeviceIndex) override { return true; }
    bool can_play(audio::DeviceIndex) override { return true; }
    std::optional<std::string> device_name(audio::DeviceIndex) override { return "Benchmark device"; }
    std::optional<audio::DeviceIndex> default_device(audio::StreamDirection) override { return 0; }
    std::vector<audio::ConfigRange> config_ranges(audio::DeviceIndex, audio::StreamDirection) override {
        return {{1, audio::sample_rate, audio::sample_rate, audio::SampleFormat::f32}};
    }
};

// One member's sound card. The capture source fills each block; the playback sink sees each block after
// the device layer filled it.
class RealtimeHost final : public OneDeviceHost {
public:
    using CaptureSource = std::function<void(std::span<float>, SteadyClock::time_point entered)>;
    using PlaybackSink = std::function<void(std::span<const float>, SteadyClock::time_point left)>;

    RealtimeHost(CaptureSource source, PlaybackSink sink) : source_(std::move(source)), sink_(std::move(sink)) {}

    std::unique_ptr<audio::AudioStream> build_capture_stream(audio::DeviceIndex, const audio::StreamConfig&,
                                                             audio::CaptureCallback data,
                                                             audio::StreamErrorCallback) override {
        auto block = std::make_shared<std::vector<float>>(device_block_samples);
        return std::make_unique<PacedStream>(
            [this, block, data = std::move(data)] {
                source_(*block, SteadyClock::now());
                data(std::span<const float>(*block));
            },
            [this](clockid_t clock) { note_device_thread(clock); }, lateness_);
    }

    std::unique_ptr<audio::AudioStream> build_playback_stream(audio::DeviceIndex, const audio::StreamConfig&,
                                                              audio::PlaybackCallback data,
                                                              audio::StreamErrorCallback) override {
        auto block = std::make_shared<std::vector<float>>(device_block_samples);
        return std::make_unique<PacedStream>(
            [this, block, data = std::move(data)] {
                const auto left = SteadyClock::now();
                data(std::span<float>(*block));
                sink_(*block, left);
            },
            [this](clockid_t clock) { note_device_thread(clock); }, lateness_);
    }

    // CPU time of this card's stream threads so far; read only while the streams run.
    std::chrono::nanoseconds device_cpu() const {
        const std::lock_guard lock(mutex_);
        std::chrono::nanoseconds total{0};
        for (const clockid_t clock : device_clocks_) {
            timespec now{};
            if (clock_gettime(clock, &now) == 0) {
                total += std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
            }
        }
        return total;
    }

    CallbackLateness& lateness() { return lateness_; }

private:
    void note_device_thread(clockid_t clock) {
        const std::lock_guard lock(mutex_);
        device_clocks_.push_back(clock);
    }

    CaptureSource source_;
    PlaybackSink sink_;
    mutable std::mutex mutex_;
    std::vector<clockid_t> device_clocks_;
    CallbackLateness lateness_;
};

}  // namespace kestrion::bench
