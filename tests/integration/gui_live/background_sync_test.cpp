// The background sync's renewals in their order beside its page reads, one failure failing the
// renewals, and a page of the start-up prefetch failing without a word.
#include <algorithm>
#include <map>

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

TEST_F(BackgroundSync, TheRenewalsInOrderAndEachRecentPageBesideThem) {
    desktop->selected_server = server_id;
    kestrion::testing::connected_call(*desktop, lounge);
    desktop->muted = true;
    desktop->recent_text_channels = {second, first};
    const std::size_t start = server.requests().size();
    desktop->schedule_background_sync();
    EXPECT_EQ(desktop->pending_jobs, 3u) << "the renewals and one page for each recent channel";

    std::optional<SyncBundle> renewals;
    std::map<Uuid, std::size_t> pages;
    for (int answer = 0; answer < 3; ++answer) {
        SyncBundle bundle = next_result_of<ResultData::BackgroundSync>().bundle;
        if (bundle.channel_pages.empty()) {
            renewals = std::move(bundle);
            continue;
        }
        ASSERT_EQ(bundle.channel_pages.size(), 1u);
        pages[bundle.channel_pages[0].first] = bundle.channel_pages[0].second.size();
    }
    EXPECT_EQ(pages, (std::map<Uuid, std::size_t>{{second, 0}, {first, 1}}));

    std::vector<std::string> made = logged_since(start);
    const std::string page_of_second = "GET /api/v1/channels/" + second.to_string() + "/messages?limit=20";
    const std::string page_of_first = "GET /api/v1/channels/" + first.to_string() + "/messages?limit=20";
    for (const std::string& page : {page_of_second, page_of_first}) {
        const auto found = std::find(made.begin(), made.end(), page);
        ASSERT_NE(found, made.end()) << page;
        made.erase(found);
    }
    const std::string s = server_id.to_string(), v = lounge.to_string();
    const std::vector<std::string> expected{
        "POST /api/v1/servers/" + s + "/presence",
        "GET /api/v1/servers/" + s + "/channels",
        "GET /api/v1/servers/" + s + "/remote-access",
        "POST /api/v1/channels/" + v + "/voice",
        "PATCH /api/v1/channels/" + v + "/voice",
        "GET /api/v1/channels/" + v + "/voice",
    };
    EXPECT_EQ(made, expected);
    const auto patch = requests_to("/api/v1/channels/" + v + "/voice");
    ASSERT_GE(patch.size(), 2u);
    EXPECT_EQ(body_of(patch[patch.size() - 2]), R"({"muted":true,"deafened":false})");

    ASSERT_TRUE(renewals.has_value());
    ASSERT_TRUE(renewals->server_channels.has_value());
    EXPECT_EQ(renewals->server_channels->first, server_id);
    ASSERT_TRUE(renewals->remote_access_requests.has_value());
    ASSERT_EQ(renewals->voice_participants.size(), 1u);
    EXPECT_EQ(renewals->voice_participants[0].first, lounge);
    EXPECT_EQ(renewals->voice_participants[0].second.size(), 1u);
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

TEST_F(BackgroundSync, OneFailingRenewalFailsTheRunAndStopsIt) {
    desktop->selected_server = server_id;
    kestrion::testing::connected_call(*desktop, lounge);
    server.set_faults(nlohmann::json::array(
        {{{"method", "GET"}, {"path", "/api/v1/servers/" + server_id.to_string() + "/remote-access"},
          {"status", 503}, {"body", "busy"}}}));
    const std::size_t start = server.requests().size();
    desktop->schedule_background_sync();
    EXPECT_EQ(next_error(), "server returned 503 Service Unavailable: busy");
    const auto made = logged_since(start);
    ASSERT_EQ(made.size(), 3u);   // presence, channels, the failing request; nothing after it
    EXPECT_TRUE(made.back().ends_with("/remote-access"));
}

// Its channel is not shown: the next round asks again, and the user is told nothing.
TEST_F(BackgroundSync, APrefetchPageThatFailsSaysNothing) {
    server.set_faults(nlohmann::json::array(
        {{{"method", "GET"}, {"path", kestrion::api::paths::channel_messages(second)}, {"status", 500}}}));
    desktop->start_prefetch_job({second, first});
    poll_until([&] { return desktop->pending_jobs == 0; }, "both pages answered");
    EXPECT_EQ(desktop->message_cache.at(first).size(), 1u);
    EXPECT_FALSE(desktop->message_cache.contains(second) && desktop->message_cache.at(second).known());
    EXPECT_EQ(desktop->status, std::nullopt);
    EXPECT_TRUE(desktop->pages_in_flight.empty());
    EXPECT_EQ(requests_to("/api/v1/channels/" + second.to_string()).size(), 1u);
}

TEST_F(BackgroundSync, UpdateCheckOfABuildWithoutKeyIsNoUpdate) {
    desktop->start_update_check_job();
    next_result_of<ResultData::NoUpdate>();
    EXPECT_EQ(desktop->pending_jobs, 1u);
}

}  // namespace
}  // namespace kestrion::gui::testing
