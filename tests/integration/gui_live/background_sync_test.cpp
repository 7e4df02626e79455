// The renewals in their order, each on its own, beside the background sync's reads and page reads; a
// failed read failing the reads only, and a page of the start-up prefetch failing without a word.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "integration/gui_live/live_fixture.hpp"

namespace kestrion::gui::testing {
namespace {

// Gives every test a server with two text channels and a voice channel, and puts the test's own
// identity into the voice channel. The tests start a job on the desktop, take its result straight
// from the result queue, and compare it with the part of the request log written since an index
// they noted beforehand.
class BackgroundSync : public LiveTest {
protected:
    BackgroundSync() {
        server_id = create_server("Lab");
        first = create_channel(server_id, "first", "text");
        second = create_channel(server_id, "second", "text");
        lounge = create_channel(server_id, "lounge", "voice");
        // One message in `first` and none in `second` makes the two pages tell themselves apart by
        // size later: 1 and 0.
        call<protocol::Message>(kestrion::api::Method::post, kestrion::api::paths::channel_messages(first),
                                kestrion::api::json(protocol::SendMessage{.content = "hi", .attachment_id = {}}));
        (void)call<protocol::VoiceSession>(kestrion::api::Method::post, kestrion::api::paths::voice(lounge));
    }

    // Renders the log entries from index `start` on as "METHOD path", with "?query" added only
    // where there is a query. A `start` equal to the log's size gives an empty list.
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

TEST_F(BackgroundSync, TheRenewalsInOrderAndTheReadsAndEachRecentPageBesideThem) {
    desktop->selected_server = server_id;
    kestrion::testing::connected_call(*desktop, lounge);
    desktop->muted = true;
    desktop->recent_text_channels = {second, first};
    const std::string s = server_id.to_string(), v = lounge.to_string();

    // The fixture's own requests are in the log already, among them a POST to the same voice path,
    // so the comparison has to begin here.
    std::size_t start = server.requests().size();
    desktop->schedule_renewals();
    const SyncBundle renewals = next_result_of<ResultData::BackgroundSync>().bundle;
    EXPECT_EQ(logged_since(start), (std::vector<std::string>{
                                       "POST /api/v1/servers/" + s + "/presence",
                                       "POST /api/v1/channels/" + v + "/voice",
                                       "PATCH /api/v1/channels/" + v + "/voice",
                                       "GET /api/v1/servers/" + s + "/remote-access",
                                   }));
    // This path also holds the join made by the fixture, but the PATCH came last, so it is the
    // back entry.
    const auto patch = requests_to("/api/v1/channels/" + v + "/voice");
    EXPECT_EQ(body_of(patch.back()), R"({"muted":true,"deafened":false})");
    EXPECT_EQ(renewals.server, server_id);
    EXPECT_EQ(renewals.renewed_voice, lounge);
    EXPECT_TRUE(renewals.remote_access_requests.has_value());
    EXPECT_FALSE(renewals.server_channels.has_value()) << "no read in the renewals";

    start = server.requests().size();
    // Compared as a difference, because a job whose result was taken directly can still be counted
    // here.
    const std::size_t jobs_before = desktop->pending_jobs;
    desktop->schedule_background_sync();
    EXPECT_EQ(desktop->pending_jobs - jobs_before, 3u) << "the reads and one page for each recent channel";
    std::optional<SyncBundle> reads;
    std::map<Uuid, std::size_t> pages;
    // The three jobs run side by side and may answer in any order. A bundle without channel pages
    // is the one from the reads; any other carries a page.
    for (int answer = 0; answer < 3; ++answer) {
        SyncBundle bundle = next_result_of<ResultData::BackgroundSync>().bundle;
        if (bundle.channel_pages.empty()) {
            reads = std::move(bundle);
            continue;
        }
        ASSERT_EQ(bundle.channel_pages.size(), 1u);
        // Keyed by channel, so the order of arrival does not matter. Two answers for one channel
        // would leave the map an entry short and fail the comparison below.
        pages[bundle.channel_pages[0].first] = bundle.channel_pages[0].second.size();
    }
    EXPECT_EQ(pages, (std::map<Uuid, std::size_t>{{second, 0}, {first, 1}}));

    std::vector<std::string> made = logged_since(start);
    const std::string page_of_second = "GET /api/v1/channels/" + second.to_string() + "/messages?limit=20";
    const std::string page_of_first = "GET /api/v1/channels/" + first.to_string() + "/messages?limit=20";
    // The page requests have no fixed place in the log, so each is looked up and removed once.
    // What remains must be the two reads in their order, and a page asked for twice would be left
    // over and fail that check.
    for (const std::string& page : {page_of_second, page_of_first}) {
        const auto found = std::find(made.begin(), made.end(), page);
        ASSERT_NE(found, made.end()) << page;
        made.erase(found);
    }
    EXPECT_EQ(made, (std::vector<std::string>{"GET /api/v1/servers/" + s + "/channels",
                                              "GET /api/v1/channels/" + v + "/voice"}));
    ASSERT_TRUE(reads.has_value());
    ASSERT_TRUE(reads->server_channels.has_value());
    EXPECT_EQ(reads->server_channels->first, server_id);
    EXPECT_FALSE(reads->renewed_voice.has_value());
    ASSERT_EQ(reads->voice_participants.size(), 1u);
    EXPECT_EQ(reads->voice_participants[0].first, lounge);
    // The single participant is the test's own identity, which joined in the fixture.
    EXPECT_EQ(reads->voice_participants[0].second.size(), 1u);
}

// The two schedulers differ when nothing is selected: the sync starts no job at all, while the
// renewals still answer, with an empty bundle.
TEST_F(BackgroundSync, NothingSelectedMakesNoRequest) {
    const std::size_t start = server.requests().size();
    desktop->schedule_background_sync();
    EXPECT_EQ(desktop->pending_jobs, 0u) << "no server, no reads";
    desktop->schedule_renewals();
    // The log is read only after this answer, since before it a request could still be on its way.
    const auto renewals = next_result_of<ResultData::BackgroundSync>();
    EXPECT_TRUE(logged_since(start).empty());
    EXPECT_FALSE(renewals.bundle.server.has_value());
    EXPECT_FALSE(renewals.bundle.remote_access_requests.has_value());
    EXPECT_FALSE(renewals.bundle.renewed_voice.has_value());
}

// Each renewal goes whatever another did: a refused presence and a refused list of requests leave the
// membership renewed; a refused read fails the reads only, and stops them.
TEST_F(BackgroundSync, ARefusedRenewalHoldsUpNoOtherAndARefusedReadStopsTheReads) {
    desktop->selected_server = server_id;
    kestrion::testing::connected_call(*desktop, lounge);
    const std::string s = server_id.to_string(), v = lounge.to_string();
    // Set after the channels and the call exist, so the setup is not refused. The voice path has
    // no fault, which is why the membership can still be renewed.
    server.set_faults(nlohmann::json::array(
        {{{"method", "POST"}, {"path", "/api/v1/servers/" + s + "/presence"}, {"status", 503}, {"body", "busy"}},
         {{"method", "GET"}, {"path", "/api/v1/servers/" + s + "/remote-access"}, {"status", 503}, {"body", "busy"}},
         {{"method", "GET"}, {"path", "/api/v1/servers/" + s + "/channels"}, {"status", 503}, {"body", "busy"}}}));
    std::size_t start = server.requests().size();
    desktop->schedule_renewals();
    const SyncBundle renewals = next_result_of<ResultData::BackgroundSync>().bundle;
    // The same four as in the first test: presence, the voice POST and PATCH, and the remote
    // access list. Two of them are refused here.
    EXPECT_EQ(logged_since(start).size(), 4u) << "every renewal asked";
    EXPECT_EQ(renewals.renewed_voice, lounge);
    EXPECT_FALSE(renewals.remote_access_requests.has_value());

    start = server.requests().size();
    desktop->schedule_background_sync();
    EXPECT_EQ(next_error(), "server returned 503 Service Unavailable: busy");
    const auto made = logged_since(start);
    ASSERT_EQ(made.size(), 1u);   // the failing list; nothing after it
    EXPECT_TRUE(made.back().ends_with("/channels"));
}

// A list that never answers holds the reads; the renewals go beside it, within their own bound.
TEST_F(BackgroundSync, AListThatNeverAnswersDelaysNoRenewal) {
    desktop->selected_server = server_id;
    kestrion::testing::connected_call(*desktop, lounge);
    const auto hold = home.path() / "hold";
    std::ofstream(hold) << "held";
    // Only GET is held. The renewals send POST and PATCH to this same path, so matching on the
    // path alone would hold them too.
    server.set_faults(nlohmann::json::array({{{"method", "GET"},
                                              {"path", kestrion::api::paths::voice(lounge)},
                                              {"hold_path", hold.string()},
                                              {"log_hold", true}}}));
    desktop->schedule_background_sync();
    // The renewals start only once the read is really stuck; otherwise they might finish before it
    // and the test would prove nothing.
    poll_until(
        [&] {
            const auto logged = requests_to(kestrion::api::paths::voice(lounge));
            return !logged.empty() && logged.back()["status"] == "held";
        },
        "the list held");
    desktop->schedule_renewals();
    // The reads cannot answer while the file exists, so the next result has to be that of the
    // renewals.
    const SyncBundle renewals = next_result_of<ResultData::BackgroundSync>().bundle;
    EXPECT_EQ(renewals.renewed_voice, lounge);
    EXPECT_TRUE(renewals.remote_access_requests.has_value());
    // Removing the file releases the held read, and its job then delivers its bundle as usual.
    std::filesystem::remove(hold);
    EXPECT_EQ(next_result_of<ResultData::BackgroundSync>().bundle.voice_participants.size(), 1u) << "the reads";
}

// Its channel is not shown: the next round asks again, and the user is told nothing.
TEST_F(BackgroundSync, APrefetchPageThatFailsSaysNothing) {
    server.set_faults(nlohmann::json::array(
        {{{"method", "GET"}, {"path", kestrion::api::paths::channel_messages(second)}, {"status", 500}}}));
    desktop->start_prefetch_job({second, first});
    // Waits for the failed page as well as the good one, so that the missing status below is not
    // merely one that has yet to come.
    poll_until([&] { return desktop->pending_jobs == 0; }, "both pages answered");
    EXPECT_EQ(desktop->message_cache.at(first).size(), 1u);
    // Either no cache entry or one that is not known will do; a failed page must not pass for a
    // channel known to be empty.
    EXPECT_FALSE(desktop->message_cache.contains(second) && desktop->message_cache.at(second).known());
    EXPECT_EQ(desktop->status, std::nullopt);
    EXPECT_TRUE(desktop->pages_in_flight.empty());
    // The prefix takes in every request below this channel, so a count of one also shows that the
    // failed page was not retried.
    EXPECT_EQ(requests_to("/api/v1/channels/" + second.to_string()).size(), 1u);
}

// Taking the result directly does not count the job down, so one job is still pending at the end.
TEST_F(BackgroundSync, UpdateCheckOfABuildWithoutKeyIsNoUpdate) {
    desktop->start_update_check_job();
    next_result_of<ResultData::NoUpdate>();
    EXPECT_EQ(desktop->pending_jobs, 1u);
}

}  // namespace
}  // namespace kestrion::gui::testing
