// Mouth-to-ear latency of real voice calls on loopback, from the capture callback of the speaking
// member's sound card to the playback callback of a listener's: capture queue, 20 ms frames, gate and
// Opus, sealing, the test server's relay, jitter buffer, 20 ms playout, playback queue. Two and then
// three `voice_call`s run in this process against the Python test server, each on a thread and an
// io_context of its own with a stand-in sound card, so the CPU of each member's call is its thread's
// CPU time. Goal: latency under 80 ms. Prints figures only.
//
// A listener's "in sending order" line shows the latency as steps over the measured bursts: a step up
// that stays is a queue (jitter buffer or playback queue) that grew and never drained. The relay leg
// is measured on its own at the end, and the stand-in sound card reports how late the machine woke
// its threads, which is what such steps follow on a busy machine.

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <opus.h>

#include "api/public_key.hpp"
#include "api/server_endpoints.hpp"
#include "api/voice_endpoints.hpp"
#include "audio/devices.hpp"
#include "bench/voice_e2e_progress.hpp"
#include "bench/voice_e2e_realtime_host.hpp"
#include "bench/smoke_run.hpp"
#include "bench/voice_e2e_relay_probe.hpp"
#include "protocol/core/error.hpp"
#include "support/test_server.hpp"
#include "voice/voice_call.hpp"

namespace {

using namespace kestrion;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using bench::SteadyClock;

// A burst every 14 frames: far enough apart that a burst's onset is never taken for the next one's.
constexpr std::size_t burst_period_samples = audio::frame_samples * 14;
constexpr auto burst_period = std::chrono::milliseconds(burst_period_samples * 1000 / audio::sample_rate);
constexpr std::size_t measured_bursts = 40;
constexpr std::size_t smoke_measured_bursts = 5;
// Measuring starts this long after the last key or member-list change, once every listener hears.
constexpr auto settle_time = 1500ms;
constexpr auto setup_time_limit = 30s;
constexpr auto poll_period = 20ms;
constexpr double latency_goal_ms = 80.0;

template <typename Result>
Result run_now(asio::awaitable<Result> work) {
    asio::io_context io;
    std::optional<Result> result;
    std::exception_ptr failure;
    asio::co_spawn(io, std::move(work), [&](std::exception_ptr error, Result value) {
        failure = error;
        if (!error) result.emplace(std::move(value));
    });
    io.run();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

void run_now(asio::awaitable<void> work) {
    asio::io_context io;
    std::exception_ptr failure;
    asio::co_spawn(io, std::move(work), [&](std::exception_ptr error) { failure = error; });
    io.run();
    if (failure) std::rethrow_exception(failure);
}

std::chrono::nanoseconds cpu_time(clockid_t clock) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return {};
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

double milliseconds(SteadyClock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

struct Member {
    SigningKey identity = SigningKey::generate();
    api::HttpClient http;
    std::unique_ptr<bench::ToneBursts> mouth;  // the speaking member's only
    bench::OnsetDetector ears;
    std::shared_ptr<bench::RealtimeHost> sound_card;
    std::thread thread;
    clockid_t call_cpu_clock{};
    std::atomic<bool> ended{false};
    std::exception_ptr failure;

    explicit Member(bool speaking) {
        if (speaking) mouth = std::make_unique<bench::ToneBursts>(burst_period_samples);
        sound_card = std::make_shared<bench::RealtimeHost>(
            [this](std::span<float> block, SteadyClock::time_point entered) {
                if (mouth) {
                    mouth->fill(block, entered);
                } else {
                    std::fill(block.begin(), block.end(), 0.0F);
                }
            },
            [this](std::span<const float> block, SteadyClock::time_point left) { ears.see(block, left); });
    }

    void start_call(const std::string& base_url, Uuid server_id, Uuid channel_id) {
        voice::VoiceCallInputs inputs{.http = http,
                                      .identity = identity,
                                      .base_url = base_url,
                                      .server_id = server_id,
                                      .channel_id = channel_id,
                                      .microphone = std::string(audio::system_default_device),
                                      .output = std::string(audio::system_default_device),
                                      .control_file = std::nullopt,
                                      .status_file = std::nullopt,
                                      .audio_host = sound_card};
        thread = std::thread([this, inputs = std::move(inputs)]() mutable {
            asio::io_context io;
            asio::co_spawn(io, voice::voice_call(std::move(inputs)),
                           [this](std::exception_ptr error, const nlohmann::json&) { failure = error; });
            io.run();
            ended = true;
        });
        pthread_getcpuclockid(thread.native_handle(), &call_cpu_clock);
    }
};

// CPU times at one moment of the measured period.
struct CpuSnapshot {
    SteadyClock::time_point wall;
    std::chrono::nanoseconds process{};
    std::vector<std::chrono::nanoseconds> calls;
    std::vector<std::chrono::nanoseconds> sound_cards;
};

CpuSnapshot cpu_snapshot(const std::vector<std::unique_ptr<Member>>& members) {
    CpuSnapshot snapshot{SteadyClock::now(), cpu_time(CLOCK_PROCESS_CPUTIME_ID), {}, {}};
    for (const auto& member : members) {
        snapshot.calls.push_back(cpu_time(member->call_cpu_clock));
        snapshot.sound_cards.push_back(member->sound_card->device_cpu());
    }
    return snapshot;
}

struct Latencies {
    std::vector<double> milliseconds;
    std::size_t bursts_sent = 0;
};

// Each onset belongs to the latest burst that started before it; bursts are further apart than any
// latency worth measuring, so an onset a whole period late is counted as unheard rather than matched.
Latencies match_bursts(const std::vector<SteadyClock::time_point>& starts,
                       const std::vector<SteadyClock::time_point>& onsets, SteadyClock::time_point from,
                       std::size_t bursts) {
    Latencies result;
    SteadyClock::time_point last_matched{};
    for (const auto onset : onsets) {
        if (onset < from || result.milliseconds.size() == bursts) continue;
        const auto after = std::upper_bound(starts.begin(), starts.end(), onset);
        if (after == starts.begin()) continue;
        const auto start = *std::prev(after);
        if (start < from || onset - start >= burst_period) continue;
        result.milliseconds.push_back(milliseconds(onset - start));
        last_matched = start;
    }
    result.bursts_sent = static_cast<std::size_t>(
        std::count_if(starts.begin(), starts.end(), [&](auto start) { return start >= from && start <= last_matched; }));
    return result;
}

double percentile(const std::vector<double>& sorted, double share) {
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
    return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// Consecutive bursts whose latency stays within this of the first one's form one step of the course.
constexpr double course_step_ms = 4.0;

// The latencies in the order the bursts were sent, as steps: "37 ms x12, 47 x3, 57 x25". A queue that
// grew and never drained shows as a step up that stays.
std::string latency_course(const std::vector<double>& in_order) {
    std::string course;
    for (std::size_t first = 0; first < in_order.size();) {
        std::size_t next = first + 1;
        while (next < in_order.size() && std::abs(in_order[next] - in_order[first]) <= course_step_ms) ++next;
        course += fmt::format("{}{:.0f}{} x{}", course.empty() ? "" : ", ", in_order[first], course.empty() ? " ms" : "",
                              next - first);
        first = next;
    }
    return course;
}

void print_latencies(std::size_t listener, Latencies latencies) {
    auto& values = latencies.milliseconds;
    if (values.empty()) {
        fmt::print("  member {} (listening): no burst heard\n", listener + 1);
        return;
    }
    const std::string course = latency_course(values);
    std::sort(values.begin(), values.end());
    fmt::print("  member {} (listening): {} of {} bursts heard; latency ms: median {:.1f}  p90 {:.1f}  p99 {:.1f}"
               "  min {:.1f}  max {:.1f}  (goal < {:.0f})\n",
               listener + 1, values.size(), latencies.bursts_sent, percentile(values, 0.5), percentile(values, 0.9),
               percentile(values, 0.99), values.front(), values.back(), latency_goal_ms);
    fmt::print("    in sending order: {}\n", course);
}

void print_cpu(const CpuSnapshot& begin, const CpuSnapshot& end) {
    const double wall = std::chrono::duration<double>(end.wall - begin.wall).count();
    auto share = [wall](std::chrono::nanoseconds used) {
        return 100.0 * std::chrono::duration<double>(used).count() / wall;
    };
    for (std::size_t index = 0; index < begin.calls.size(); ++index) {
        fmt::print("  member {} CPU, % of one core: call {:.2f}, sound-card threads {:.2f}\n", index + 1,
                   share(end.calls[index] - begin.calls[index]),
                   share(end.sound_cards[index] - begin.sound_cards[index]));
    }
    fmt::print("  process CPU, % of one core: {:.2f} (over {:.1f} s; the test server's own CPU not included)\n",
               share(end.process - begin.process), wall);
}

// The machine's one-minute load average, which explains late wake-ups.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one_minute;
    in >> one_minute;
    return one_minute.empty() ? "unknown" : one_minute;
}

bool any_ended(const std::vector<std::unique_ptr<Member>>& members) {
    return std::any_of(members.begin(), members.end(), [](const auto& member) { return member->ended.load(); });
}

bool every_listener_heard_since(const std::vector<std::unique_ptr<Member>>& members, SteadyClock::time_point since,
                                std::size_t count) {
    return std::all_of(members.begin() + 1, members.end(),
                       [&](const auto& member) { return member->ears.onsets().count_since(since) >= count; });
}

// Sets up a server with a voice channel that every member belongs to, runs the calls until `bursts`
// were heard, ends them with an interrupt, and prints the figures; false when there are none.
bool measure_call(const testing::TestServer& server, std::size_t member_count, std::size_t bursts) {
    std::vector<std::unique_ptr<Member>> members;
    for (std::size_t index = 0; index < member_count; ++index) members.push_back(std::make_unique<Member>(index == 0));
    const std::string& base_url = server.base_url();
    const Member& owner = *members.front();
    const auto created = run_now(api::create_server(owner.http, owner.identity, base_url, {"Bench", "Owner"}));
    const auto channel = run_now(api::create_channel(owner.http, owner.identity, base_url, created.id,
                                                     {"Talk", protocol::ChannelKind::voice}));
    for (std::size_t index = 1; index < member_count; ++index) {
        const Member& member = *members[index];
        run_now(api::join_server(member.http, member.identity, base_url,
                                 {api::invite_code(created.invite), fmt::format("Member {}", index + 1)}));
    }

    fmt::print("== {} members, member 1 speaking: 60 ms of {:.0f} Hz every {} ms\n", member_count,
               bench::ToneBursts::tone_hz, burst_period.count());
    std::fflush(stdout);
    // Asio puts back the default action of SIGINT when the last signal set waiting for it goes, which
    // would end this process if every call had already ended by itself; this one stays until the end.
    asio::io_context signal_holder;
    const asio::signal_set keep_interrupt_handler(signal_holder, SIGINT);
    std::optional<bench::ProgressWatch> progress(std::in_place);
    const auto started = SteadyClock::now();
    for (auto& member : members) member->start_call(base_url, created.id, channel.id);

    std::string failure;
    std::optional<SteadyClock::time_point> measuring_from;
    while (failure.empty() && !measuring_from) {
        std::this_thread::sleep_for(poll_period);
        const auto now = SteadyClock::now();
        const auto last_change = progress->last_key_event();
        if (any_ended(members)) {
            failure = "a call ended by itself";
        } else if (now - started > setup_time_limit) {
            failure = "the calls did not settle in time";
        } else if (progress->keys_ready() >= member_count && now - last_change >= settle_time &&
                   every_listener_heard_since(members, last_change, 1)) {
            measuring_from = now;
        }
    }
    std::optional<CpuSnapshot> begin;
    std::optional<CpuSnapshot> end;
    std::chrono::nanoseconds worst_lateness{0};
    if (measuring_from) {
        begin = cpu_snapshot(members);
        for (auto& member : members) member->sound_card->lateness().take_worst();
        // One more than wanted: the first onset may still belong to a burst sent before measuring began.
        const auto measure_time_limit = burst_period * bursts * 2;
        while (!every_listener_heard_since(members, *measuring_from, bursts + 1) && !any_ended(members) &&
               SteadyClock::now() - *measuring_from < measure_time_limit) {
            std::this_thread::sleep_for(poll_period);
        }
        if (!any_ended(members)) end = cpu_snapshot(members);
        for (auto& member : members) worst_lateness = std::max(worst_lateness, member->sound_card->lateness().take_worst());
    }
    // Every call waits for SIGINT on a signal set of its own; one signal reaches them all.
    raise(SIGINT);
    for (auto& member : members) member->thread.join();
    const auto lines = progress->lines();
    progress.reset();

    for (std::size_t index = 0; index < members.size(); ++index) {
        if (!members[index]->failure) continue;
        try {
            std::rethrow_exception(members[index]->failure);
        } catch (const std::exception& error) {
            fmt::print("  member {} call failed: {}\n", index + 1, fmt::join(error_chain(error), ": "));
        }
        if (failure.empty()) failure = "a call failed";
    }
    if (!measuring_from || !failure.empty()) {
        fmt::print("  not measured: {}; progress seen:\n", failure.empty() ? "no figures" : failure);
        for (const auto& line : lines) fmt::print("    {}\n", line);
        return false;
    }
    fmt::print("  keys ready and settled {:.1f} s after the calls started\n",
               std::chrono::duration<double>(*measuring_from - started).count());
    const auto starts = members.front()->mouth->starts().times();
    for (std::size_t index = 1; index < members.size(); ++index) {
        print_latencies(index, match_bursts(starts, members[index]->ears.onsets().times(), *measuring_from, bursts));
    }
    if (end) print_cpu(*begin, *end);
    fmt::print("  stand-in sound-card callbacks woke up to {:.1f} ms late while measuring; load average {}\n",
               milliseconds(worst_lateness), load_average());
    return true;
}

// The relay leg on its own, between two members of a fresh voice channel; false when no frame arrived.
bool measure_relay_leg(const testing::TestServer& server) {
    const std::string& base_url = server.base_url();
    const api::HttpClient http;
    const SigningKey sender = SigningKey::generate();
    const SigningKey receiver = SigningKey::generate();
    const auto created = run_now(api::create_server(http, sender, base_url, {"Relay", "Sender"}));
    const auto channel =
        run_now(api::create_channel(http, sender, base_url, created.id, {"Talk", protocol::ChannelKind::voice}));
    run_now(api::join_server(http, receiver, base_url, {api::invite_code(created.invite), "Receiver"}));
    for (const SigningKey* member : {&sender, &receiver}) run_now(api::join_voice(http, *member, base_url, channel.id));
    auto transit = bench::measure_relay_transit(http, sender, receiver, base_url, channel.id);
    for (const SigningKey* member : {&sender, &receiver}) run_now(api::leave_voice(http, *member, base_url, channel.id));
    if (transit.empty()) {
        fmt::print("== relay leg: no frame arrived\n");
        return false;
    }
    std::sort(transit.begin(), transit.end());
    fmt::print("== relay leg alone ({}-byte frames every 20 ms, our WebSocket client, test server): {} of {} arrived;"
               " ms: median {:.2f}  p90 {:.2f}  p99 {:.2f}  max {:.2f}\n",
               bench::relay_probe_frame_bytes, transit.size(), bench::relay_probe_frames, percentile(transit, 0.5),
               percentile(transit, 0.9), percentile(transit, 0.99), transit.back());
    return true;
}

// The parts of the figure that do not depend on timing, from the call's own settings and libopus.
void print_fixed_parts() {
    int status = OPUS_OK;
    OpusEncoder* encoder = opus_encoder_create(audio::sample_rate, 1, OPUS_APPLICATION_VOIP, &status);
    opus_int32 lookahead = 0;
    if (encoder != nullptr) {
        opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&lookahead));
        opus_encoder_destroy(encoder);
    }
    fmt::print("Parts that do not wait: frame filling after a burst's first block {} ms, Opus look-ahead {:.1f} ms;"
               " waits of 0-5 ms (microphone tick), 0-20 ms (playout tick), 0-10 ms (device pull), 20 ms per queued"
               " frame\n",
               std::chrono::duration_cast<std::chrono::milliseconds>(bench::device_block_period).count() *
                   (audio::frame_samples / bench::device_block_samples - 1),
               1000.0 * lookahead / audio::sample_rate);
}

}  // namespace

int main() {
    try {
        const testing::TestServer server;
        fmt::print("Voice mouth-to-ear latency, capture callback to playback callback, relay on loopback\n");
        print_fixed_parts();
        const std::size_t bursts = bench::smoke_run() ? smoke_measured_bursts : measured_bursts;
        bool measured = true;
        for (const std::size_t members : {2, 3}) measured = measure_call(server, members, bursts) && measured;
        measured = measure_relay_leg(server) && measured;
        // A run that gives no figures fails, so that the brief run in CI notices it.
        return measured ? 0 : 1;
    } catch (const std::exception& error) {
        fmt::print(stderr, "bench_voice_e2e_latency: {}\n", error.what());
        return 1;
    }
}
