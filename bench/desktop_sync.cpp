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

namespace kestrion::gui {
namespace {

namespace rest = kestrion::api;

void BM_BackgroundSyncSevenRequests(benchmark::State& state) {
    kestrion::testing::TestServer server;
    kestrion::testing::TempHome home;
    ::setenv("XDG_CONFIG_HOME", home.config_home().c_str(), 1);
    kestrion::testing::FakeWorld world;
    const SigningKey key = SigningKey::generate();
    const rest::HttpClient client;
    auto call = [&](auto reply, rest::Method method, const std::string& path, std::optional<Bytes> body = {}) {
        return testing_support::run_coroutine(
            rest::request<decltype(reply)>(client, key, method, server.base_url(), path, std::move(body)));
    };
    auto new_server = [&](const std::string& name) {
        return call(protocol::ServerCreated{}, rest::Method::post, std::string(rest::paths::servers),
                    rest::json(protocol::CreateServer{.name = name, .display_name = "Me"}))
            .id;
    };
    auto new_channel = [&](const Uuid& in, const std::string& name, const std::string& kind) {
        return call(protocol::Channel{}, rest::Method::post, rest::paths::channels(in),
                    rest::json(nlohmann::json{{"kind", kind}, {"name", name}}))
            .id;
    };
    // The voice channel is in another server, so the selected one has none to list participants of.
    const Uuid selected = new_server("Lab");
    const Uuid elsewhere = new_server("Elsewhere");
    const Uuid voice = new_channel(elsewhere, "lounge", "voice");
    (void)call(protocol::VoiceSession{}, rest::Method::post, rest::paths::voice(voice));

    Desktop desktop(server.base_url(), key, world.services());
    desktop.selected_server = selected;
    kestrion::testing::connected_call(desktop, voice);
    desktop.recent_text_channels = {new_channel(selected, "first", "text"), new_channel(selected, "second", "text")};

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
