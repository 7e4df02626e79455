// The long poll of the open channel against the test server (its waits cut to 1 s): the query with
// and without a cursor, the read mark only for messages, one answer per poll, and the growing pause
// after failures, counted in the request log.
#include "integration/gui_live/live_fixture.hpp"

namespace kestrion::gui::testing {
namespace {

namespace rest = kestrion::api;

class ChannelLongPoll : public LiveTest {
protected:
    ChannelLongPoll() : LiveTest({"--max-wait", "1"}) {
        server_id = create_server("Lab");
        channel = create_channel(server_id, "chat", "text");
        desktop->screen = Screen::Channel(channel);
        desktop->generation = 7;
    }
    protocol::Message post(const std::string& text) {
        return call<protocol::Message>(rest::Method::post, rest::paths::channel_messages(channel),
                                       rest::json(protocol::SendMessage{.content = text, .attachment_id = {}}));
    }
    std::vector<nlohmann::json> polls() const {
        std::vector<nlohmann::json> gets;
        for (auto& request : requests_to(rest::paths::channel_messages(channel))) {
            if (request["method"] == "GET") gets.push_back(std::move(request));
        }
        return gets;
    }
    std::vector<nlohmann::json> read_marks() const { return requests_to(rest::paths::channel_read(channel)); }

    Uuid server_id;
    Uuid channel;
};

TEST_F(ChannelLongPoll, WithoutCursorAnEmptyAnswerMarksNothing) {
    desktop->watch_channel(channel, std::nullopt);
    desktop->watch_channel(channel, std::nullopt);   // already watched: no second poll
    EXPECT_EQ(desktop->watched_channel, channel);
    EXPECT_EQ(desktop->pending_jobs, 0u);   // live updates are not jobs

    const auto answer = next_result_of<ResultData::LiveMessages>();
    EXPECT_TRUE(answer.messages.empty());
    EXPECT_EQ(answer.generation, 7u);
    EXPECT_EQ(answer.channel, channel);
    EXPECT_FALSE(answer.cursor.has_value());
    const auto made = polls();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]["query"], "limit=100&wait=25");
    EXPECT_TRUE(read_marks().empty());
    EXPECT_GE(world.gui->repaints(), 1);
}

TEST_F(ChannelLongPoll, MessagesAfterTheCursorAreMarkedRead) {
    const auto held = post("held already");
    const auto fresh = post("new one");
    desktop->watch_channel(channel, held.id);
    const auto answer = next_result_of<ResultData::LiveMessages>();
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0].id, fresh.id);
    EXPECT_EQ(answer.cursor, held.id);
    EXPECT_EQ(polls().at(0)["query"], "limit=100&after=" + held.id.to_string() + "&wait=25");
    const auto marks = read_marks();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0]["method"], "POST");
}

TEST_F(ChannelLongPoll, AFailedReadMarkDropsTheMessages) {
    const auto held = post("held already");
    post("new one");
    server.set_faults(nlohmann::json::array(
        {{{"method", "POST"}, {"path", rest::paths::channel_read(channel)}, {"status", 500}, {"body", "no"}}}));
    desktop->watch_channel(channel, held.id);
    const auto failed = next_result_of<ResultData::WatchFailed>();
    EXPECT_EQ(failed.text, "server returned 500 Internal Server Error: no");
    EXPECT_EQ(failed.generation, 7u);
}

TEST_F(ChannelLongPoll, FailuresArePolledAgainAfterAGrowingPauseThatResetsOnSuccess) {
    server.set_faults(nlohmann::json::array(
        {{{"method", "GET"}, {"path", rest::paths::channel_messages(channel)}, {"status", 503}, {"body", "down"}}}));
    const auto started = std::chrono::steady_clock::now();
    constexpr int failing_polls = 3;
    for (int poll = 0; poll < failing_polls; ++poll) {
        desktop->watch_channel(channel, std::nullopt);
        EXPECT_EQ(next_result_of<ResultData::WatchFailed>().text, "server returned 503 Service Unavailable: down");
        desktop->watched_channel.reset();   // what applying a current failure does
    }
    // Re-armed at once every time, as the frame driver does, yet the pauses of 1 s and 2 s came between.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(polls().size(), std::size_t{failing_polls});
    EXPECT_EQ(desktop->long_poll_failures->load(), 3u);

    server.set_faults(nlohmann::json::array());
    desktop->watch_channel(channel, std::nullopt);
    next_result_of<ResultData::LiveMessages>();
    EXPECT_EQ(desktop->long_poll_failures->load(), 0u);
}

}  // namespace
}  // namespace kestrion::gui::testing
