// What the server-list watcher reports of its connection when the test server fails the stream in each
// way it can: refused upgrades, a connection ended right after the upgrade, a dropped upgrade, an
// upgrade left unanswered.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "gui/desktop/stream_health.hpp"
#include "integration/gui_live/live_fixture.hpp"

namespace kestrion::gui::testing {
namespace {

namespace rest = kestrion::api;

// The tests script faults for the server-list stream, start the watcher with watch_servers() and
// then read its health report until it shows what they wait for. Faults have to be set before the
// watcher starts, or its first attempt would meet the real stream. The watcher runs on its own
// while the test polls, so waits are expressed as conditions on the report and not as fixed
// delays.
class StreamHealthReports : public LiveTest {
protected:
    StreamReport wait_for_report(const std::function<bool(const StreamReport&)>& wanted) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            StreamReport report = desktop->live_updates.server_list_health->report();
            // On a timeout the last report is returned as it stands, so the caller's own
            // expectations fail and show the state reached, where a plain wait would hang.
            if (wanted(report) || std::chrono::steady_clock::now() > give_up) return report;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    static nlohmann::json stream_fault(nlohmann::json fault) {
        // The fault was taken by value, so adding the method and path leaves the caller's table
        // entry as it was.
        fault["method"] = "GET";
        fault["path"] = std::string(rest::paths::server_events);
        return fault;
    }
};

TEST_F(StreamHealthReports, EachFailureKindAsTheWatcherMeetsIt) {
    struct Case {
        const char* name;
        nlohmann::json fault;
        StreamFailure kind;
        // The HTTP status of a refusal; 0 where the failure brought no refusing answer, as with a
        // closed or dropped connection.
        unsigned status;
    };
    const Case cases[] = {
        {"forbidden", {{"status", 403}, {"body", "no streams for you"}}, StreamFailure::refused, 403},
        {"server error", {{"status", 500}, {"body", "boom"}}, StreamFailure::refused, 500},
        {"closed after the upgrade", {{"after_upgrade", "close"}}, StreamFailure::closed, 0},
        {"dropped after the upgrade", {{"after_upgrade", "drop"}}, StreamFailure::closed, 0},
        {"dropped before the answer", {{"drop", true}}, StreamFailure::not_set_up, 0},
    };
    (void)create_server("Lab");
    // One fault per attempt, in the table's order, then the real stream.
    nlohmann::json faults = nlohmann::json::array();
    for (const Case& c : cases) {
        nlohmann::json fault = stream_fault(c.fault);
        fault["times"] = 1;
        faults.push_back(std::move(fault));
    }
    server.set_faults(faults);
    desktop->watch_servers();
    std::uint64_t failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count from the case before is the threshold: with failures at 0 this waits for the
        // first failure, with 1 for the second. It keeps one case from being checked against the
        // report of the last.
        const StreamReport report = wait_for_report([&](const StreamReport& r) { return r.failures > failures; });
        failures = report.failures;
        ASSERT_TRUE(report.last_failure.has_value());
        EXPECT_EQ(report.last_failure->kind, c.kind);
        EXPECT_EQ(report.last_failure->status, c.status);
        EXPECT_FALSE(report.ever_delivered);
    }
    const StreamReport recovered = wait_for_report([](const StreamReport& r) { return r.delivered; });
    EXPECT_EQ(recovered.phase, StreamPhase::open);
    // Recovery does not reset the count: the five scripted failures still stand once the stream is
    // open.
    EXPECT_EQ(recovered.failures, std::size(cases));
    EXPECT_EQ(next_result_of<ResultData::LiveServers>().servers.size(), 1u);
}

TEST_F(StreamHealthReports, AnUnansweredUpgradeStaysConnectingUntilItIsAnswered) {
    // The server leaves the upgrade unanswered while this file exists. The user's key in the name
    // keeps runs side by side from sharing a file.
    const auto hold = std::filesystem::temp_directory_path() / ("kestrion-hold-" + key.public_key_text());
    std::ofstream(hold).put('x');
    server.set_faults(nlohmann::json::array({stream_fault({{"hold_path", hold.string()}, {"log_hold", true}, {"times", 1}})}));
    desktop->watch_servers();
    // Waiting until the server has logged the request makes sure that the report below is taken
    // during the held attempt and not before it began.
    ASSERT_EQ(wait_for_requests(std::string(rest::paths::server_events), 1).size(), 1u);
    const StreamReport held = desktop->live_updates.server_list_health->report();
    EXPECT_EQ(held.phase, StreamPhase::connecting);
    EXPECT_EQ(held.attempts, 1u);
    EXPECT_EQ(held.failures, 0u);
    std::filesystem::remove(hold);
    const StreamReport answered = wait_for_report([](const StreamReport& r) { return r.delivered; });
    EXPECT_EQ(answered.failures, 0u);
    EXPECT_EQ(answered.phase, StreamPhase::open);
}

}  // namespace
}  // namespace kestrion::gui::testing
