// The background sync's requests in their order, one failure failing the run, and the start-up
// prefetch leaving out a channel that fails.
#include "integration/gui_live/live_fixture.hpp"

namespace kestrion::gui::testing {
namespace {

class BackgroundSync : public LiveTest {
protected:
    BackgroundSync() {
        server_id = create_server("Lab");
        first = create_channel(server_id, "first", "text");
        second = create_channel(server_id, "second", "text");
        lounge = create_channel(server_id, "lounge", "voice");
        call<protocol::Message>(kestrion::api::Method::post, kestrion::api::paths::channel_messages(first),
                                kestrion::api::json(protocol::SendMessage{.content = "hi", .attachment_id = {}}));
        (void)call<protocol::VoiceSession>(kestrion::api::Method::post, kestrion::api::paths::voice(lounge));
    }

    std::vector<std::string> logged_since(std::size_t start) const {
        std::vector<std::string> lines;
        const auto all = server.requests();
        for (std::size_t i = start; i < all.size(); ++i) {
            const std::string query = all[i]["query"].get<std::string>();
            lines.push_back(all[i]["method"].get<std::string>() + " " + all[i]["path"].get<std::string>() +
                            (query.empty() ? "" : "?" + query));
        }
        return lines;
    }

    Uuid server_id, first, second, lounge;
};

TEST_F(BackgroundSync, SevenRequestsInOrder) {
    desktop->selected_server = server_id;
    kestrion::testing::connected_call(*desktop, lounge);
    desktop->muted = true;
    desktop->recent_text_channels = {second, first};
    const std::size_t start = server.requests().size();
    desktop->schedule_background_sync();
    EXPECT_EQ(desktop->pending_jobs, 1u);

    const auto sync = next_result_of<ResultData::BackgroundSync>();
    const std::string s = server_id.to_string(), v = lounge.to_string();
    const std::vector<std::string> expected{
        "POST /api/v1/servers/" + s + "/presence",
        "GET /api/v1/servers/" + s + "/channels",
        "GET /api/v1/channels/" + second.to_string() + "/messages?limit=20",
        "GET /api/v1/channels/" + first.to_string() + "/messages?limit=20",
        "GET /api/v1/servers/" + s + "/remote-access",
        "POST /api/v1/channels/" + v + "/voice",
        "PATCH /api/v1/channels/" + v + "/voice",
        "GET /api/v1/channels/" + v + "/voice",
    };
    EXPECT_EQ(logged_since(start), expected);
    EXPECT_EQ(body_of(server.requests()[start + 6]), R"({"muted":true,"deafened":false})");

    const SyncBundle& bundle = sync.bundle;
    ASSERT_TRUE(bundle.server_channels.has_value());
    EXPECT_EQ(bundle.server_channels->first, server_id);
    ASSERT_EQ(bundle.channel_pages.size(), 2u);
    EXPECT_EQ(bundle.channel_pages[0].first, second);
    EXPECT_TRUE(bundle.channel_pages[0].second.empty());
    EXPECT_EQ(bundle.channel_pages[1].second.size(), 1u);
    ASSERT_TRUE(bundle.remote_access_requests.has_value());
    ASSERT_EQ(bundle.voice_participants.size(), 1u);
    EXPECT_EQ(bundle.voice_participants[0].first, lounge);
    EXPECT_EQ(bundle.voice_participants[0].second.size(), 1u);
}

TEST_F(BackgroundSync, NothingSelectedMakesNoRequest) {
    const std::size_t start = server.requests().size();
    desktop->schedule_background_sync();
    const auto sync = next_result_of<ResultData::BackgroundSync>();
    EXPECT_TRUE(logged_since(start).empty());
    EXPECT_FALSE(sync.bundle.server_channels.has_value());
    EXPECT_FALSE(sync.bundle.remote_access_requests.has_value());
    EXPECT_TRUE(sync.bundle.channel_pages.empty());
    EXPECT_TRUE(sync.bundle.voice_participants.empty());
}

TEST_F(BackgroundSync, OneFailingRequestFailsTheRunAndStopsIt) {
    desktop->selected_server = server_id;
    kestrion::testing::connected_call(*desktop, lounge);
    desktop->recent_text_channels = {first};
    server.set_faults(nlohmann::json::array(
        {{{"method", "GET"}, {"path", "/api/v1/servers/" + server_id.to_string() + "/remote-access"},
          {"status", 503}, {"body", "busy"}}}));
    const std::size_t start = server.requests().size();
    desktop->schedule_background_sync();
    EXPECT_EQ(next_error(), "server returned 503 Service Unavailable: busy");
    const auto made = logged_since(start);
    ASSERT_EQ(made.size(), 4u);   // presence, channels, one page, the failing request; nothing after it
    EXPECT_TRUE(made.back().ends_with("/remote-access"));
}

TEST_F(BackgroundSync, PrefetchLeavesOutAFailingChannel) {
    server.set_faults(nlohmann::json::array(
        {{{"method", "GET"}, {"path", kestrion::api::paths::channel_messages(second)}, {"status", 500}}}));
    desktop->start_prefetch_job({second, first});
    const auto prefetched = next_result_of<ResultData::PrefetchedMessages>();
    ASSERT_EQ(prefetched.pages.size(), 1u);
    EXPECT_EQ(prefetched.pages[0].first, first);
    EXPECT_EQ(prefetched.pages[0].second.size(), 1u);
    EXPECT_EQ(requests_to("/api/v1/channels/" + second.to_string()).size(), 1u);
}

TEST_F(BackgroundSync, UpdateCheckOfABuildWithoutKeyIsNoUpdate) {
    desktop->start_update_check_job();
    next_result_of<ResultData::NoUpdate>();
    EXPECT_EQ(desktop->pending_jobs, 1u);
}

}  // namespace
}  // namespace kestrion::gui::testing
