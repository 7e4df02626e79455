// History kept at the newest against the test server: a channel whose messages keep coming through the
// long poll holds only its newest while the view follows them, and scrolling up pages the dropped ones
// in again until everything the server holds is there once.
#include <algorithm>
#include <set>

#include "integration/gui_live/live_fixture.hpp"

namespace kestrion::gui::testing {
namespace {

namespace rest = kestrion::api;

constexpr std::size_t kept_for_the_test = 40;
constexpr int earlier_messages = 30;   // more than a first page
constexpr int live_messages = 130;     // more than one long-poll answer

class HistoryAtTheNewest : public LiveTest {
protected:
    HistoryAtTheNewest() : LiveTest({"--max-wait", "1"}) {
        channel = create_channel(create_server("Lab"), "busy", "text");
        desktop->history_at_newest = kept_for_the_test;
    }
    Uuid post(int number) {
        const auto posted = call<protocol::Message>(
            rest::Method::post, rest::paths::channel_messages(channel),
            rest::json(protocol::SendMessage{.content = "message " + std::to_string(number), .attachment_id = {}}));
        held.push_back(posted.id);
        return posted.id;
    }
    // Frames of a view that stays at the newest message until `last` is shown.
    void follow_the_newest_until(const Uuid& last) {
        const auto give_up = std::chrono::steady_clock::now() + result_wait_limit;
        while (desktop->messages.empty() || desktop->messages.back().id != last) {
            ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the live messages never all came";
            desktop->poll();
            desktop->keep_history_at_newest();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::vector<Uuid> shown_ids() const {
        std::vector<Uuid> ids;
        for (const auto& message : desktop->messages) ids.push_back(message.id);
        return ids;
    }

    Uuid channel;
    std::vector<Uuid> held;   // what the server holds, in the order posted
};

TEST_F(HistoryAtTheNewest, DroppedMessagesComeBackByScrollingUpAndNoneIsLost) {
    for (int number = 0; number < earlier_messages; ++number) post(number);
    desktop->open_channel(channel);
    poll_until([&] { return !desktop->messages.empty() && desktop->watched_channel; }, "the first page");

    Uuid last;
    for (int number = 0; number < live_messages; ++number) last = post(earlier_messages + number);
    follow_the_newest_until(last);
    const std::vector<Uuid> newest(held.end() - static_cast<std::ptrdiff_t>(kept_for_the_test), held.end());
    EXPECT_EQ(shown_ids(), newest);
    EXPECT_EQ(desktop->message_cache[channel].size(), kept_for_the_test);
    EXPECT_FALSE(desktop->reached_oldest);

    // Scrolled up: one older page after another, each before the oldest message loaded.
    std::size_t pages = 0;
    while (!desktop->reached_oldest) {
        ASSERT_LT(++pages, held.size()) << "paging never reached the oldest message";
        desktop->load_older_messages();
        ASSERT_TRUE(desktop->loading_older);
        poll_until([&] { return !desktop->loading_older; }, "an older page");
    }
    const std::vector<Uuid> shown = shown_ids();
    EXPECT_EQ(shown.size(), held.size()) << "each message once";
    EXPECT_EQ(std::set<Uuid>(shown.begin(), shown.end()), std::set<Uuid>(held.begin(), held.end()));
    const auto& older_requests = requests_to(rest::paths::channel_messages(channel));
    EXPECT_TRUE(std::any_of(older_requests.begin(), older_requests.end(), [&](const nlohmann::json& request) {
        return request["query"].is_string() &&
               request["query"].get<std::string>().find("before=" + newest.front().to_string()) != std::string::npos;
    })) << "the first older page is asked for before the oldest message kept";
}

}  // namespace
}  // namespace kestrion::gui::testing
