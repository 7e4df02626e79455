// The whole start-up: the conversation list, the prefetch of each recent channel (only when there are
// some) and the update check, each counted as a pending job; no server-list request.

#include <algorithm>
#include <chrono>
#include <thread>

#include "gui/desktop/settings_files.hpp"
#include "jobs_fixture.hpp"

namespace kestrion::gui::test {
namespace {

class StartUp : public DesktopJobs {
protected:
    std::unique_ptr<Desktop> start() {
        return Desktop::create(server.base_url(), load_or_create(home.identity_path()), world.services());
    }

    // Waits until the server has logged `count` requests (the bound only ends a hung test).
    std::vector<LoggedRequest> wait_for_requests(std::size_t first, std::size_t count) const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        auto logged = requests_from(first);
        while (logged.size() < count && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            logged = requests_from(first);
        }
        return logged;
    }
};

bool holds(const std::vector<LoggedRequest>& logged, const LoggedRequest& wanted) {
    return std::find(logged.begin(), logged.end(), wanted) != logged.end();
}

TEST_F(StartUp, WithoutRecentChannelsTwoJobsArePending) {
    const std::size_t first = request_count();
    const auto started = start();
    EXPECT_EQ(started->pending_jobs, 2u);
    const auto logged = wait_for_requests(first, 1);
    EXPECT_TRUE(holds(logged, {"GET", "/api/v1/dms", ""}));
    EXPECT_FALSE(holds(logged, {"GET", "/api/v1/servers", ""}));
}

// Each recent channel's page is a job of its own, so one that hangs holds up no other.
TEST_F(StartUp, WithTwoRecentChannelsThePrefetchLoadsBothSideBySide) {
    const Uuid server_id = *Uuid::parse(run({"create-server", "Lab", "--display-name", "Me"}).at("id").get<std::string>());
    const Uuid older = *Uuid::parse(run({"channels", server_id.to_string()}).at(0).at("id").get<std::string>());
    const Uuid newer = *Uuid::parse(run({"create-channel", server_id.to_string(), "talk"}).at("id").get<std::string>());
    save_last_location({server_id, newer, {newer, older}});

    const std::size_t first = request_count();
    const auto started = start();
    EXPECT_EQ(started->pending_jobs, 4u);
    EXPECT_EQ(started->recent_text_channels, (std::vector<Uuid>{newer, older}));
    const auto logged = wait_for_requests(first, 3);
    EXPECT_TRUE(holds(logged, {"GET", "/api/v1/channels/" + newer.to_string() + "/messages?limit=20", ""}));
    EXPECT_TRUE(holds(logged, {"GET", "/api/v1/channels/" + older.to_string() + "/messages?limit=20", ""}));
    EXPECT_TRUE(holds(logged, {"GET", "/api/v1/dms", ""}));
}

}  // namespace
}  // namespace kestrion::gui::test
