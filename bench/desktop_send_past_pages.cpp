// A send against a server that holds every page of messages: ten channels opened, so that every read
// thread waits on a page, then one message sent, from Desktop::send to its answer in the result
// channel. The bound it is held to is 3 s; on a single queue of jobs it waited for the pages. Run once a
// desktop too: its first send, into a channel no page has placed, with no post answered yet.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/endpoint_paths.hpp"
#include "api/request.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/job_lanes.hpp"
#include "protocol/records/server_records.hpp"
#include "support/coroutine_runner.hpp"
#include "support/gui_fakes.hpp"
#include "support/test_server.hpp"
#include "desktop_against_server.hpp"

namespace kestrion::gui {
namespace {

namespace rest = kestrion::api;

constexpr int opened_channels = 10;

void BM_SendWhileEveryReadThreadWaitsOnAPage(benchmark::State& state) {
    bench::DesktopAgainstServer setting;
    auto& server = setting.server;
    const Uuid lab = setting.new_server("Lab");
    const auto new_channel = [&](const std::string& name) { return setting.new_channel(lab, name); };
    const Uuid general = new_channel("general");
    std::vector<Uuid> others;
    for (int n = 0; n < opened_channels; ++n) others.push_back(new_channel("room-" + std::to_string(n)));

    const auto hold = setting.home.path() / "hold-pages";
    std::ofstream(hold) << "held";
    server.set_faults(nlohmann::json::array(
        {{{"method", "GET"}, {"page_requests", true}, {"hold_path", hold.string()}, {"log_hold", true}}}));
    auto pages_held = [&] {
        std::size_t held = 0;
        for (const auto& request : server.requests()) {
            const bool long_poll = request["query"].get<std::string>().find("wait=") != std::string::npos;
            held += request["method"] == "GET" && request["path"].get<std::string>().ends_with("/messages") &&
                    !long_poll && request["status"] == "held";
        }
        return held;
    };

    Desktop desktop(server.base_url(), setting.key, setting.world.services());
    desktop.selected_server = lab;
    for (const Uuid& channel : others) desktop.open_channel(channel);
    desktop.open_channel(general);
    // The figure means something only once every read thread is taken.
    while (pages_held() < JobLanes::read_threads) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while (desktop.result_receiver.try_receive()) {
        }
    }

    for (auto _ : state) {
        desktop.drafts[desktop.screen] = "past the pages";
        desktop.send();
        for (;;) {
            auto result = desktop.result_receiver.try_receive();
            if (!result) {
                std::this_thread::yield();
                continue;
            }
            if (const auto* error = std::get_if<JobError>(&*result)) {
                // A page of a channel left behind that gave way to the shown one's says nothing.
                if (error->silent) continue;
                state.SkipWithError(error->message().c_str());
                break;
            }
            const auto& value = std::get<ResultData>(*result);
            // As the result loop does: the channel's next send goes once this one's answer is in.
            desktop.settle_outgoing(value);
            if (std::holds_alternative<ResultData::MessageSent>(value.value)) break;
        }
    }
    state.counters["pages_held"] = static_cast<double>(pages_held());
    std::filesystem::remove(hold);
}
BENCHMARK(BM_SendWhileEveryReadThreadWaitsOnAPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SendWhileEveryReadThreadWaitsOnAPage)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace
}  // namespace kestrion::gui

BENCHMARK_MAIN();
