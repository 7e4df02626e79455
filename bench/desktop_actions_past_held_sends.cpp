// The user's actions while the server holds eight sends, one in each of eight channels (those of one
// channel go one at a time), beside the same with nothing held (the reference, Arg 0): a send to another
// channel, leaving a voice channel and creating a channel, each from the Desktop call to its answer in the
// result channel. The bound they are held to is 3 s each; when eight sends filled the lane of the user's
// actions, each waited for a held one to end.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/endpoint_paths.hpp"
#include "api/request.hpp"
#include "gui/desktop/desktop.hpp"
#include "protocol/records/server_records.hpp"
#include "support/coroutine_runner.hpp"
#include "support/gui_fakes.hpp"
#include "support/test_server.hpp"
#include "desktop_against_server.hpp"

namespace kestrion::gui {
namespace {

namespace rest = kestrion::api;
using Clock = std::chrono::steady_clock;

// Takes results until one of `Alternative` comes; the time it took, or nothing when a job failed.
template <typename Alternative>
std::optional<Clock::duration> answered(Desktop& desktop, Clock::time_point asked, benchmark::State& state) {
    for (;;) {
        auto result = desktop.result_receiver.try_receive();
        if (!result) {
            std::this_thread::yield();
            continue;
        }
        if (const auto* error = std::get_if<JobError>(&*result)) {
            state.SkipWithError(error->message().c_str());
            return std::nullopt;
        }
        auto& value = std::get<ResultData>(*result);
        // As the result loop does: the channel's next send goes once this one's answer is in.
        desktop.settle_outgoing(value);
        const bool wanted = std::holds_alternative<Alternative>(value.value);
        // An ending's answer is applied, so that the next one is asked anew.
        if (std::holds_alternative<ResultData::EndingAnswered>(value.value)) desktop.apply(std::move(value));
        if (wanted) return Clock::now() - asked;
    }
}

void BM_ActionsPastHeldSends(benchmark::State& state) {
    const auto held_sends = static_cast<int>(state.range(0));
    bench::DesktopAgainstServer setting;
    auto& server = setting.server;
    const Uuid lab = setting.new_server("Lab");
    const Uuid elsewhere = setting.new_channel(lab, "elsewhere");
    const Uuid room = setting.new_channel(lab, "room", "voice");

    const auto hold = setting.home.path() / "hold-sends";
    std::ofstream(hold) << "held";
    std::vector<Uuid> held_channels;
    auto faults = nlohmann::json::array();
    for (int n = 0; n < held_sends; ++n) {
        held_channels.push_back(setting.new_channel(lab, "held-" + std::to_string(n)));
        faults.push_back({{"method", "POST"},
                          {"path", rest::paths::channel_messages(held_channels.back())},
                          {"hold_path", hold.string()},
                          {"log_hold", true}});
    }
    server.set_faults(faults);
    Desktop desktop(server.base_url(), setting.key, setting.world.services());
    desktop.selected_server = lab;
    for (const Uuid& channel : held_channels) {
        desktop.screen = Screen::Channel(channel);
        desktop.drafts[desktop.screen] = "held";
        desktop.send();
    }
    // The figures mean something only once every send is held.
    const auto held = [&] {
        int count = 0;
        for (const auto& request : server.requests()) count += request["status"] == "held";
        return count;
    };
    while (held() < held_sends) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    Clock::duration send_time{};
    Clock::duration leave_time{};
    Clock::duration create_time{};
    int channels_made = 0;
    for (auto _ : state) {
        desktop.screen = Screen::Channel(elsewhere);
        desktop.drafts[desktop.screen] = "past the held sends";
        auto asked = Clock::now();
        desktop.send();
        const auto sent = answered<ResultData::MessageSent>(desktop, asked, state);
        asked = Clock::now();
        desktop.leave_voice(room);
        const auto left = answered<ResultData::EndingAnswered>(desktop, asked, state);
        asked = Clock::now();
        desktop.create_channel_job(lab, "made-" + std::to_string(++channels_made), "text");
        const auto made = answered<ResultData::Channels>(desktop, asked, state);
        if (!sent || !left || !made) break;
        send_time += *sent;
        leave_time += *left;
        create_time += *made;
    }
    const auto average_ms = [&](Clock::duration total) {
        return benchmark::Counter(std::chrono::duration<double, std::milli>(total).count(),
                                  benchmark::Counter::kAvgIterations);
    };
    state.counters["send_ms"] = average_ms(send_time);
    state.counters["leave_ms"] = average_ms(leave_time);
    state.counters["create_ms"] = average_ms(create_time);
    state.counters["sends_held"] = static_cast<double>(held());
    std::filesystem::remove(hold);
}
BENCHMARK(BM_ActionsPastHeldSends)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace kestrion::gui

BENCHMARK_MAIN();
