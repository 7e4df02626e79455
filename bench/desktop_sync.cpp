// One background sync with all seven of its requests (presence, channels, the remote-access list and
// the voice renewal's POST and PATCH in one job, and the two channel pages in jobs of their own beside
// it) against the test server on loopback, from schedule_background_sync until the result loop has
// applied all three results. Each request pays for its own runtime and connection, as the job design
// asks.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <thread>

#include "api/endpoint_paths.hpp"
#include "api/request.hpp"
#include "bench/smoke_run.hpp"
#include "gui/desktop/desktop.hpp"
#include "protocol/records/server_records.hpp"
#include "protocol/records/voice_records.hpp"
#include "support/coroutine_runner.hpp"
#include "support/gui_fakes.hpp"
#include "support/test_server.hpp"
#include "desktop_against_server.hpp"

namespace kestrion::gui {
namespace {

namespace rest = kestrion::api;

void BM_BackgroundSyncSevenRequests(benchmark::State& state) {
    bench::DesktopAgainstServer setting;
    // The voice channel is in another server, so the selected one has none to list participants of.
    const Uuid selected = setting.new_server("Lab");
    const Uuid elsewhere = setting.new_server("Elsewhere");
    const Uuid voice = setting.new_channel(elsewhere, "lounge", "voice");
    (void)setting.call<protocol::VoiceSession>(rest::Method::post, rest::paths::voice(voice));

    Desktop desktop(setting.server.base_url(), setting.key, setting.world.services());
    desktop.selected_server = selected;
    kestrion::testing::connected_call(desktop, voice);
    desktop.recent_text_channels = {setting.new_channel(selected, "first"), setting.new_channel(selected, "second")};

    for (auto _ : state) {
        desktop.status.reset();
        desktop.schedule_background_sync();
        do {
            std::this_thread::yield();
            desktop.poll();
        } while (desktop.pending_jobs != 0);
        if (desktop.status) {
            state.SkipWithError(desktop.status->c_str());
            break;
        }
    }
    state.counters["requests_per_sync"] = 7;
}
// Its own minimum time wins over BENCHMARK_MIN_TIME, so the brief run asks for its own.
constexpr double sync_min_seconds = 3.0;
constexpr double smoke_sync_min_seconds = 0.01;
BENCHMARK(BM_BackgroundSyncSevenRequests)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(kestrion::bench::smoke_run() ? smoke_sync_min_seconds : sync_min_seconds);

}  // namespace
}  // namespace kestrion::gui

BENCHMARK_MAIN();
