// The cost of one 20 ms voice tick in a call with ten other members talking: our microphone frame
// through gate, expander, Opus and encryption, ten relay frames decrypted into their jitter buffers,
// and one playout that decodes ten packets and mixes them. Goal: under 600 us (3% of one core). At the
// client's encoder settings the test signal is coded in Opus's hybrid speech mode, the costlier one to
// decode; music-like input switches libopus to CELT alone, which decodes about a third cheaper.
//
//   bench_voice_tick                          Google Benchmark timings (per tick and per part)
//   bench_voice_tick --callgrind-ticks=N      N ticks with callgrind collection on only around them;
//                                             run under `valgrind --tool=callgrind --collect-atstart=no`
//                                             (bench/voice_tick_callgrind.sh does it and divides by N)

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include "audio/voice_media_session.hpp"
#include "audio/voice_transmit_pipeline.hpp"
#include "protocol/core/signing_key.hpp"

namespace {

using namespace kestrion;
using namespace kestrion::audio;

constexpr int remote_senders = 10;
constexpr std::size_t distinct_frames = 250;  // 5 s of signal, reused cyclically by every sender

PublicKey identity(std::uint8_t seed) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(seed);
    return SigningKey::from_seed(bytes).public_key();
}

// Voiced speech stand-in: a 140 Hz pulse-rich tone with a few formant-like partials, a 4 Hz syllable
// envelope and a little noise, at a conversational level well above the gate.
AudioFrame speech_like_frame(std::size_t index) {
    AudioFrame frame(frame_samples);
    std::uint32_t noise = 12345u + static_cast<std::uint32_t>(index);
    for (std::size_t i = 0; i < frame_samples; ++i) {
        const double t = static_cast<double>(index * frame_samples + i) / sample_rate;
        const double envelope = 0.55 + 0.45 * std::sin(2 * M_PI * 4 * t);
        double voiced = 0;
        for (int harmonic = 1; harmonic <= 12; ++harmonic) {
            const double weight = 1.0 / harmonic * (harmonic == 5 || harmonic == 8 ? 2.5 : 1.0);
            voiced += weight * std::sin(2 * M_PI * 140 * harmonic * t);
        }
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (static_cast<double>(noise >> 8) / (1u << 24) - 0.5) * 0.02;
        frame[i] = static_cast<float>(0.08 * envelope * voiced + hiss);
    }
    return frame;
}

// Everything prepared outside the measured part: the microphone frames, and for every tick the ten
// relay frames the other members' clients would have sent (encoded and sealed in advance).
class VoiceCallFixture {
public:
    explicit VoiceCallFixture(std::size_t ticks)
        : key_(VoiceKey::generate()), own_(identity(1)), session_(own_, key_), pipeline_(-42, true) {
        VoiceTransmitPipeline remote_pipeline(-42, true);
        std::vector<Bytes> opus;
        for (std::size_t i = 0; i < distinct_frames; ++i) {
            microphone_.push_back(speech_like_frame(i));
            opus.push_back(*remote_pipeline.process(speech_like_frame(i + 7), false, true));
        }
        std::vector<VoiceMediaSession> senders;
        std::vector<PublicKey> sender_ids;
        for (int s = 0; s < remote_senders; ++s) {
            sender_ids.push_back(identity(static_cast<std::uint8_t>(10 + s)));
            senders.emplace_back(sender_ids.back(), key_);
        }
        relay_frames_.resize(ticks);
        for (std::size_t tick = 0; tick < ticks; ++tick) {
            for (int s = 0; s < remote_senders; ++s) {
                const Bytes packet = senders[s].encrypt(opus[(tick + 17 * s) % distinct_frames]);
                Bytes frame(sender_ids[s].begin(), sender_ids[s].end());
                frame.insert(frame.end(), packet.begin(), packet.end());
                relay_frames_[tick].push_back(std::move(frame));
            }
        }
    }

    std::size_t ticks() const { return relay_frames_.size(); }

    // One whole tick; returns bytes sent plus samples played, so the work cannot be optimised away.
    std::size_t run_tick(std::size_t tick) {
        std::size_t work = 0;
        if (auto opus = pipeline_.process(microphone_[tick % distinct_frames], false, false)) {
            work += session_.encrypt(*opus).size();
        }
        for (const Bytes& frame : relay_frames_[tick]) session_.receive(frame);
        if (auto mixed = session_.playout_mixed()) work += mixed->size();
        return work;
    }

    std::size_t run_encode(std::size_t tick) {
        auto opus = pipeline_.process(microphone_[tick % distinct_frames], false, false);
        return opus ? session_.encrypt(*opus).size() : 0;
    }

private:
    VoiceKey key_;
    PublicKey own_;
    VoiceMediaSession session_;
    VoiceTransmitPipeline pipeline_;
    std::vector<AudioFrame> microphone_;
    std::vector<std::vector<Bytes>> relay_frames_;
};

constexpr std::size_t benchmark_ticks = 3000;

void BM_VoiceTick_1Sender10Receivers(benchmark::State& state) {
    VoiceCallFixture call(benchmark_ticks);
    std::size_t tick = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(call.run_tick(tick++));
    }
}
BENCHMARK(BM_VoiceTick_1Sender10Receivers)->Iterations(benchmark_ticks)->Unit(benchmark::kMicrosecond);

void BM_VoiceTick_EncodeOnly(benchmark::State& state) {
    VoiceCallFixture call(1);
    std::size_t tick = 0;
    for (auto _ : state) benchmark::DoNotOptimize(call.run_encode(tick++));
}
BENCHMARK(BM_VoiceTick_EncodeOnly)->Unit(benchmark::kMicrosecond);

// The tick beside its own encoder, in turn within one loop, each timed on its own, so that both meet the
// machine as it is at that moment: the ratio is the figure to read (goal: within 3x).
void BM_VoiceTick_AgainstItsEncoder(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    VoiceCallFixture call(benchmark_ticks);
    VoiceCallFixture encoder(1);
    Clock::duration ticking{};
    Clock::duration encoding{};
    std::size_t tick = 0;
    for (auto _ : state) {
        const auto began = Clock::now();
        benchmark::DoNotOptimize(call.run_tick(tick));
        const auto ticked = Clock::now();
        benchmark::DoNotOptimize(encoder.run_encode(tick));
        encoding += Clock::now() - ticked;
        ticking += ticked - began;
        ++tick;
    }
    const auto per_run = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(tick);
    };
    state.counters["tick_us"] = per_run(ticking);
    state.counters["encoder_us"] = per_run(encoding);
    state.counters["ratio_to_encoder"] = per_run(ticking) / per_run(encoding);
}
BENCHMARK(BM_VoiceTick_AgainstItsEncoder)->Iterations(benchmark_ticks)->Unit(benchmark::kMicrosecond);

int run_under_callgrind(std::size_t ticks) {
    VoiceCallFixture call(ticks + 50);
    std::size_t work = 0;
    for (std::size_t tick = 0; tick < 50; ++tick) work += call.run_tick(tick);  // steady state first
    CALLGRIND_TOGGLE_COLLECT;
    for (std::size_t tick = 50; tick < ticks + 50; ++tick) work += call.run_tick(tick);
    CALLGRIND_TOGGLE_COLLECT;
    std::printf("ticks %zu work %zu\n", ticks, work);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::string_view callgrind_option = "--callgrind-ticks=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with(callgrind_option)) {
            return run_under_callgrind(std::stoul(std::string(argument.substr(callgrind_option.size()))));
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
