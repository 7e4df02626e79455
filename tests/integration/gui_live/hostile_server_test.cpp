// A server that ignores the limits it was given, mixes another channel's messages into an answer or
// answers with a proxy's error page: the desktop keeps what it asked for, shows nothing of the wrong
// channel, and its status line stays one short line while the whole reply goes to the debug log.
#include <fstream>
#include <sstream>

#include "api/reply_text.hpp"
#include "api/status_error.hpp"
#include "gui/desktop/failure_report.hpp"
#include "integration/gui_live/live_fixture.hpp"

namespace kestrion::gui::testing {
namespace {

namespace rest = kestrion::api;

// Has to be a well-formed UUID, since the long-poll test parses it and uses the result unchecked.
const std::string foreign_channel = "0f0f0f0f-1111-4222-8333-444455556666";

// Most tests here start one request, take its result with `next_result_of` before the desktop sees
// it, check it, and then hand it to `apply` themselves. This shows separately what the request
// code lets through and what the desktop makes of it.
class HostileServer : public LiveTest {
protected:
    HostileServer() : LiveTest({"--max-wait", "1"}) {
        ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        server_id = create_server("Lab");
        channel = create_channel(server_id, "chat", "text");
        // The screen is set directly and not through `open_channel`, which would start requests of
        // its own beside the one under test.
        desktop->screen = Screen::Channel(channel);
    }

    std::string messages_path() const { return rest::paths::channel_messages(channel); }

    // Made-up messages, group after group, for every request to the channel's list (long polls only
    // with `long_polls_only`).
    void flood(const nlohmann::json& groups, bool long_polls_only) {
        nlohmann::json fault = {{"method", "GET"}, {"path", messages_path()}, {"status", 200},
                                {"headers", {{"content-type", "application/json"}}}, {"messages", groups}};
        // Narrows the fault to requests with `wait` in their query. Without it first pages get the
        // flood too.
        if (long_polls_only) fault["query_key"] = "wait";
        server.set_faults(nlohmann::json::array({fault}));
    }
    nlohmann::json ours(int count) const { return {{"count", count}, {"channel_id", channel.to_string()}}; }
    static nlohmann::json theirs(int count) { return {{"count", count}, {"channel_id", foreign_channel}}; }

    // Gives an empty string while there is no log file yet, so a size taken before the first entry
    // is simply 0. Binary mode keeps sizes and offsets in step with the bytes on disk.
    std::string debug_log() const {
        std::ifstream file(home.path() / "data" / "Kestrion" / "Kestrion" / "data" / "debug.log", std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    Uuid server_id;
    Uuid channel;
};

TEST_F(HostileServer, AFirstPageKeepsTheTwentyNewestOfAFlood) {
    flood(nlohmann::json::array({ours(100'000)}), false);
    desktop->start_first_channel_page_job(channel);
    auto page = next_result_of<ResultData::Messages>();
    ASSERT_EQ(page.page.size(), 20u);
    // The flood is numbered from 0 to 99999, so the newest twenty begin at 100000 - 20 = 99980.
    EXPECT_EQ(page.page.front().content, "flood message 99980");
    EXPECT_EQ(page.page.back().content, "flood message 99999");
    desktop->apply(ResultData(std::move(page)));
    EXPECT_EQ(desktop->messages.size(), 20u);
    EXPECT_EQ(desktop->message_cache[channel].size(), 20u);
    // A full page says nothing about where the channel begins, so scrolling up must stay possible.
    EXPECT_FALSE(desktop->reached_oldest);
}

TEST_F(HostileServer, PagesDropAnotherChannelsMessages) {
    // The order of the groups shows that the filter has to come before the cut to twenty: the last
    // 20 of these 38 messages are all foreign, and cutting first would leave an empty page.
    flood(nlohmann::json::array({theirs(5), ours(3), theirs(30)}), false);
    desktop->start_first_channel_page_job(channel);
    const auto page = next_result_of<ResultData::Messages>();
    ASSERT_EQ(page.page.size(), 3u);
    for (const auto& message : page.page) EXPECT_EQ(message.channel_id, channel);
}

// A page shortened only by the other channel's message it held is not the start of the channel:
// scrolling up still asks for what lies before it, and reaches every message.
TEST_F(HostileServer, APageWithAForeignMessageDoesNotEndTheHistory) {
    constexpr int older = 15;
    // With the one foreign message the server's page holds 19 + 1 = 20, a full page. Judged by the
    // 19 that remain after the filter, it would look like the last one.
    constexpr int newest = 19;
    nlohmann::json older_page = ours(older);
    // The older page gets the lower `first_at`, in keeping with its place before the newest page.
    older_page["first_at"] = 1'600'000'000;
    nlohmann::json newest_page = ours(newest);
    newest_page["first_at"] = 1'600'001'000;
    const nlohmann::json page_fault = {{"method", "GET"}, {"path", messages_path()}, {"status", 200},
                                       {"headers", {{"content-type", "application/json"}}}};
    nlohmann::json before_fault = page_fault;
    before_fault["query_key"] = "before";
    before_fault["messages"] = nlohmann::json::array({older_page});
    before_fault["series"] = 1;
    nlohmann::json first_fault = page_fault;
    first_fault["messages"] = nlohmann::json::array({newest_page, theirs(1)});
    // The narrower fault stands first, because `first_fault` has no `query_key` and fits a request
    // with `before` as well.
    server.set_faults(nlohmann::json::array({before_fault, first_fault}));

    desktop->open_channel(channel);
    poll_until([&] { return desktop->messages.size() == static_cast<std::size_t>(newest); }, "the first page");
    EXPECT_FALSE(desktop->reached_oldest) << "the server sent a full page";
    for (int pages = 0; !desktop->reached_oldest; ++pages) {
        ASSERT_LT(pages, 3) << "paging never reached the oldest message";
        // Waits for any older page already under way, so that the call below starts a new one. The
        // limit of three rounds turns endless paging into a failure.
        poll_until([&] { return !desktop->loading_older; }, "no older page on its way");
        desktop->load_older_messages();
        poll_until([&] { return !desktop->loading_older; }, "an older page");
    }
    EXPECT_EQ(desktop->messages.size(), static_cast<std::size_t>(older + newest));
    for (const auto& message : desktop->messages) EXPECT_EQ(message.channel_id, channel);
}

TEST_F(HostileServer, ALongPollAnswerKeepsTheFirstHundredOfItsChannelOnly) {
    // Cutting to a hundred before filtering would keep only 98 of the channel's own, as two
    // foreign messages lead the answer. The numbering starts anew in each group, so the first kept
    // message is still number 0.
    flood(nlohmann::json::array({theirs(2), ours(1'000), theirs(50)}), true);
    desktop->watch_channel(channel, std::nullopt);
    auto answer = next_result_of<ResultData::LiveMessages>();
    ASSERT_EQ(answer.messages.size(), 100u);
    EXPECT_EQ(answer.messages.front().content, "flood message 0");
    EXPECT_EQ(answer.messages.back().content, "flood message 99");
    for (const auto& message : answer.messages) EXPECT_EQ(message.channel_id, channel);
    desktop->apply(ResultData(std::move(answer)));
    EXPECT_EQ(desktop->messages.size(), 100u);
    EXPECT_EQ(desktop->message_cache[channel].size(), 100u);
    // Uses `contains`, because `operator[]` would create the very entry that must not exist.
    EXPECT_FALSE(desktop->message_cache.contains(*Uuid::parse(foreign_channel)));
}

// Once the foreign messages are dropped nothing is left. The desktop must report that as a failure
// and not take it for a long poll that ended quietly.
TEST_F(HostileServer, ALongPollAnswerOfOnlyAnotherChannelIsAFailure) {
    flood(nlohmann::json::array({theirs(3)}), true);
    desktop->watch_channel(channel, std::nullopt);
    const auto failed = next_result_of<ResultData::WatchFailed>();
    EXPECT_EQ(failed.text, "invalid server response to GET " + messages_path() +
                               "?limit=100&wait=25: messages of another channel");
    desktop->apply(ResultData(failed));
    EXPECT_TRUE(desktop->messages.empty());
    EXPECT_TRUE(desktop->message_cache[channel].empty());
    // Nothing was shown, so nothing is marked read.
    EXPECT_TRUE(requests_to(rest::paths::channel_read(channel)).empty());
}

TEST_F(HostileServer, RefusalsShowOneBoundedLineAndLogTheReply) {
    const std::string page = "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
                             "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n"
                             "</html>\r\n";
    struct Case {
        const char* name;
        nlohmann::json fault;
        std::string status;
        std::string logged;   // the start of the reply as the log holds it
    };
    // The status texts show markup removed and line breaks turned into spaces. The proxy page
    // names its error in both title and heading, hence "502 Bad Gateway" twice after the status.
    // In the second case the repeated text is 14 bytes long, so 8388608 / 14 gives 599186 copies.
    const Case cases[] = {
        {"proxy page", {{"status", 502}, {"body", page}},
         "server returned 502 Bad Gateway: 502 Bad Gateway 502 Bad Gateway nginx", page},
        {"8 MB page", {{"status", 502}, {"body", "<p>broken</p>\n"}, {"repeat", (8 << 20) / 14}},
         "server returned 502 Bad Gateway: broken broken broken", "<p>broken</p>\n<p>broken</p>\n"},
        {"60 MB body", {{"status", 500}, {"body", "y"}, {"repeat", 60 << 20}},
         "server returned 500 Internal Server Error: " + std::string(rest::longest_reply_text_chars, 'y') + "…", "yyyy"},
        {"empty body", {{"status", 503}}, "server returned 503 Service Unavailable:", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json fault = c.fault;
        fault["method"] = "GET";
        fault["path"] = "/api/v1/servers";
        server.set_faults(nlohmann::json::array({fault}));
        // The log grows from case to case, so its length is noted here and only what is added
        // after it is examined.
        const std::size_t logged_before = debug_log().size();
        desktop->refresh_servers();
        const std::string status = next_error();
        EXPECT_EQ(status.find('\n'), std::string::npos);
        // The limit counts characters while `size` counts bytes, and a UTF-8 character takes up to
        // four. The closing "…" alone takes three.
        EXPECT_LE(status.size(), longest_status_chars * 4);
        EXPECT_TRUE(status.starts_with(c.status)) << status;
        const std::string entry = debug_log().substr(logged_before);
        EXPECT_NE(entry.find("request GET /api/v1/servers refused: " + status), std::string::npos) << entry.substr(0, 300);
        EXPECT_NE(entry.find(c.logged), std::string::npos);
        // The log holds more of the reply than the status line but is bounded as well: of the 60
        // MB body at most `max_refusal_body_bytes` may be written, with 1024 bytes to spare for
        // the rest of the entry.
        EXPECT_LE(entry.size(), rest::max_refusal_body_bytes + 1024);
    }
}

}  // namespace
}  // namespace kestrion::gui::testing
