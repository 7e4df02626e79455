// Every message the server holds is shown once, in order, in its own conversation, whatever order the
// pages, the long poll, the sync and one's own send arrive in and whichever road leads back to the
// channel. Each row plays one arrival order against the test server with the real result loop and the
// frame's long-poll re-arm, then scrolls the channel up to its oldest message and compares what it
// shows with what the server holds.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "gui/desktop/frame_steps.hpp"
#include "integration/gui_live/live_fixture.hpp"

namespace kestrion::gui::testing {
namespace {

namespace rest = kestrion::api;

// How soon a message posted to the open channel is on the screen: a bound waited up to, not a pause.
constexpr std::chrono::seconds live_message_bound{3};
constexpr int channels_gone_through = 36;   // more than the long-poll threads

// Lets a test decide in which order replies reach the desktop. Messages posted by the other user
// are recorded in `held`, faults tied to files keep chosen requests waiting at the server, and
// frame() runs the desktop one step at a time on the test's own thread. At the end the shown list
// is compared with `held`.
class ArrivalOrders : public LiveTest {
protected:
    // The other user joins the server first, as it writes the messages the tests wait for.
    ArrivalOrders() {
        server_id = create_server("Lab");
        join(server_id, other);
        desktop->selected_server = server_id;
    }
    // Runs before the base class is torn down, so a request still held because an assertion ended
    // the test early is let go. Removing a file that release() already took away is no error.
    ~ArrivalOrders() override {
        for (const auto& file : hold_files) std::filesystem::remove(file);
    }

    // Posted by another member; the server holds it from now on.
    Uuid post(const Uuid& channel, const std::string& text) {
        const auto posted = call<protocol::Message>(
            rest::Method::post, rest::paths::channel_messages(channel),
            rest::json(protocol::SendMessage{.content = text, .attachment_id = {}}), &other.key);
        // Recorded in the order of posting, which is the order the history must later be shown in.
        held[channel].push_back(posted.id);
        return posted.id;
    }
    // The number in the text is the count of messages already recorded for the channel, so after
    // 25 posts the next one is "message 25", across several calls too.
    void post_many(const Uuid& channel, int count) {
        for (int n = 0; n < count; ++n) post(channel, "message " + std::to_string(held[channel].size()));
    }

    // One frame as far as the lists go: the results applied, then the long poll re-armed.
    void frame() {
        // Results go first, so a list placed by a page that has just come in can have its long
        // poll armed in the same frame.
        desktop->poll();
        rearm_long_poll(*desktop);
    }
    // Runs at least one frame before giving up, and looks at `done` before the deadline, so a
    // condition met by the last frame still passes. The assertion leaves this helper alone: a
    // caller goes on after a timeout, with the failure recorded.
    template <typename Done>
    void frames_until(Done done, const std::string& what, std::chrono::milliseconds bound = result_wait_limit) {
        const auto give_up = std::chrono::steady_clock::now() + bound;
        frame();
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "never: " << what;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            frame();
        }
    }
    // The channel is shown and its long poll armed, which only a placed list is.
    bool polled(const Uuid& channel) const {
        // Both halves are needed: the screen changes as soon as the channel is opened, while its
        // list may still be on the way.
        return desktop->screen.is_channel(channel) && desktop->watched_channel == channel;
    }
    // The user opens `channel` and waits for its first page and its long poll.
    void open(const Uuid& channel) {
        desktop->open_channel(channel);
        frames_until([&] { return polled(channel); }, "the first page and the long poll");
    }
    bool shows(const Uuid& message) const {
        return std::any_of(desktop->messages.begin(), desktop->messages.end(),
                           [&](const protocol::Message& shown) { return shown.id == message; });
    }
    // Waits for every counted job, so no page or send may be held at the server during this call.
    // A held long poll is no obstacle, as it is not among the pending jobs.
    void sync_now() {
        desktop->schedule_background_sync();
        frames_until([&] { return desktop->pending_jobs == 0; }, "the sync and its pages");
    }
    // Asks for one older page at a time until the desktop says it has the oldest message. Each
    // page should bring at least one message, so more pages than recorded messages means that
    // paging goes in circles. A channel without a record has the bound 0 and fails at the first
    // page.
    void scroll_to_the_oldest() {
        frames_until([&] { return !desktop->messages.empty() && !desktop->loading_older; }, "a list to page");
        for (std::size_t pages = 0; !desktop->reached_oldest; ++pages) {
            ASSERT_LT(pages, held[desktop->screen.id].size()) << "paging never reached the oldest message";
            desktop->load_older_messages();
            // Without this check a request the desktop declined to make would look like a page
            // that had already arrived.
            ASSERT_TRUE(desktop->loading_older) << "an older page asked for";
            frames_until([&] { return !desktop->loading_older; }, "an older page");
        }
    }
    // Comparing the ids as a list catches a missing, a doubled and a misplaced message alike. The
    // cached lists of the other channels are checked too, since a late reply could have been filed
    // under the wrong one.
    void expect_the_server_history(const Uuid& channel, const std::string& row) {
        std::vector<Uuid> shown;
        for (const auto& message : desktop->messages) shown.push_back(message.id);
        EXPECT_EQ(shown, held[channel]) << row << ": each message the server holds, once, in order";
        for (const auto& [cached, list] : desktop->message_cache) {
            for (const auto& message : list) {
                EXPECT_EQ(message.channel_id, cached) << row << ": a message in another channel's list";
            }
        }
    }

    // Faults: the next matching request waits until `release(file)`; `then` is added to the entry.
    std::string hold_file() {
        // The number comes from the size of the list, which does not shrink, so names are not
        // reused: hold-0, hold-1 and so on. The temporary stream is closed at the end of its
        // statement, so the file exists before a fault refers to it.
        hold_files.push_back(home.path() / ("hold-" + std::to_string(hold_files.size())));
        std::ofstream(hold_files.back()) << "held";
        return hold_files.back().string();
    }
    // Describes a fault for a single request. The rising entry number keeps faults apart that
    // otherwise name the same method and path. Callers add fields such as query_key, status or
    // drop to narrow the match or change the answer.
    nlohmann::json held_once(const std::string& method, const std::string& path, const std::string& file) {
        return {{"method", method}, {"path", path}, {"hold_path", file}, {"log_hold", true}, {"times", 1},
                {"entry", ++entries}};
    }
    static void release(const std::string& file) { std::filesystem::remove(file); }
    // Keeps running frames while it waits, since the request may be sent by a later frame, as the
    // long poll is. Once this returns, the request has reached the server and has not been
    // answered, so what the test does next comes before the answer.
    void wait_until_held(const std::string& method, const std::string& path) {
        frames_until(
            [&] {
                const auto logged = requests_to(path);
                return std::any_of(logged.begin(), logged.end(), [&](const nlohmann::json& request) {
                    return request["method"] == method && request["path"] == path && request["status"] == "held";
                });
            },
            method + " " + path + " held");
    }

    OtherUser other;
    Uuid server_id, busy, quiet;
    // The expected history of each channel, oldest first. Messages the desktop sends itself do not
    // pass through post(), so a row that sends must bring this up to date.
    std::map<Uuid, std::vector<Uuid>> held;
    std::vector<std::filesystem::path> hold_files;
    int entries = 0;
};

TEST_F(ArrivalOrders, EveryMessageTheServerHoldsIsShownOnceInOrderInItsOwnChannel) {
    struct Row {
        const char* name;
        std::function<void()> play;   // ends on the channel to check, which it returns to by the road
    };
    // The rows' channels are made anew for each row.
    const auto busy_messages_path = [&] { return rest::paths::channel_messages(busy); };
    // The rows run later, in the loop below, and capture by reference, so they use the channels
    // made for their own turn. At this point `busy` and `quiet` are not set yet.
    const Row rows[] = {
        {"the sync's page of a channel left, 30 messages later, then Back",
         [&] {
             // The counts leave a hole between two pages. With pages of 20, the first shows
             // messages 5 to 24; after 30 more, the newest page would hold 35 to 54, and 25 to 34
             // are in neither. Joining the two lists as if they met would lose those ten.
             post_many(busy, 25);
             open(busy);
             open(quiet);
             // The desktop is on the other channel now, so its long poll does not bring these
             // messages; the sync has to.
             post_many(busy, 30);
             sync_now();
             desktop->go_back();
         }},
        {"the same, back by the sidebar",
         [&] {
             post_many(busy, 25);
             open(busy);
             open(quiet);
             post_many(busy, 30);
             sync_now();
             desktop->open_channel(busy);
         }},
        {"the sync's page before the open channel's long poll answers",
         [&] {
             const std::string busy_messages = busy_messages_path();
             post_many(busy, 20);
             const std::string file = hold_file();
             nlohmann::json poll = held_once("GET", busy_messages, file);
             // Limits the fault to requests with "wait" in their query, so the first page, which
             // has none, is answered at once.
             poll["query_key"] = "wait";
             // The first poll waits at the server; the burst comes meanwhile.
             server.set_faults(nlohmann::json::array({poll}));
             desktop->open_channel(busy);
             wait_until_held("GET", busy_messages);
             // The first page must be in before the burst, or it would already contain the new
             // messages.
             frames_until([&] { return desktop->pending_jobs == 0; }, "the first page before the burst");
             post_many(busy, 30);
             // Set by hand so that the sync reads a page of the channel that is open.
             desktop->recent_text_channels = {busy};
             sync_now();
             // Released after the sync's page has been applied, so the poll's answer, which covers
             // the same burst, comes second and must not add messages twice.
             release(file);
         }},
        {"the sync's page after the open channel's long poll answered",
         [&] {
             post_many(busy, 20);
             open(busy);
             // This is the first of the 30 messages in the burst; 29 more follow. Seeing it shows
             // that the long poll has answered, so the sync's page arrives afterwards and overlaps
             // what is already shown.
             const Uuid last = post(busy, "the last of a burst");
             post_many(busy, 29);
             frames_until([&] { return shows(last); }, "the burst through the long poll");
             sync_now();
         }},
        {"a failed long poll, then a burst and the sync in its pause",
         [&] {
             const std::string busy_messages = busy_messages_path();
             post_many(busy, 20);
             const std::string failing = hold_file();
             const std::string next = hold_file();
             nlohmann::json failed_poll = held_once("GET", busy_messages, failing);
             failed_poll["query_key"] = "wait";
             // The request is first held and then answered with 503, so the moment of the failure
             // is the test's to choose.
             failed_poll["status"] = 503;
             // The poll after the failure waits at the server until the sync has landed.
             nlohmann::json next_poll = held_once("GET", busy_messages, next);
             next_poll["query_key"] = "wait";
             // Both faults match the same long poll and each serves one request: the first poll
             // fails, the one after it waits.
             server.set_faults(nlohmann::json::array({failed_poll, next_poll}));
             desktop->open_channel(busy);
             wait_until_held("GET", busy_messages);
             frames_until([&] { return desktop->pending_jobs == 0; }, "the first page before the burst");
             release(failing);
             // The loop clears the status before each row, so a value here comes from this row's
             // failed poll.
             frames_until([&] { return desktop->status.has_value(); }, "the failed poll");
             post_many(busy, 30);
             desktop->recent_text_channels = {busy};
             sync_now();
             // Let go after the sync, so the repeated poll answers for a list the sync's page has
             // already changed.
             release(next);
         }},
        {"a first page cut as the user left, then Back",
         [&] {
             const std::string busy_messages = busy_messages_path();
             post_many(busy, 25);
             const std::string file = hold_file();
             nlohmann::json page = held_once("GET", busy_messages, file);
             // Once released, the held request gets no reply and the connection is cut, so the
             // channel is left without any page.
             page["drop"] = true;
             // No query key is needed: the long poll is armed after a list is placed, so the first
             // GET on this path is the page itself.
             server.set_faults(nlohmann::json::array({page}));
             desktop->open_channel(busy);
             wait_until_held("GET", busy_messages);
             open(quiet);
             release(file);
             frames_until([&] { return desktop->pending_jobs == 0; }, "the cut page answered");
             // Nothing was loaded for this channel, so going back has to ask for the page again
             // and not take the empty list as its history.
             desktop->go_back();
         }},
        {"a first page that came after the user left, then Back",
         [&] {
             const std::string busy_messages = busy_messages_path();
             post_many(busy, 25);
             const std::string file = hold_file();
             server.set_faults(nlohmann::json::array({held_once("GET", busy_messages, file)}));
             desktop->open_channel(busy);
             wait_until_held("GET", busy_messages);
             open(quiet);
             release(file);
             frames_until([&] { return desktop->pending_jobs == 0; }, "the late page");
             // Posted after the late page was applied, so that page, messages 5 to 24, is five
             // behind when the user returns.
             post_many(busy, 5);
             desktop->go_back();
         }},
        {"a send on its way as the user left, then Back",
         [&] {
             const std::string busy_messages = busy_messages_path();
             post_many(busy, 25);
             open(busy);
             const std::string file = hold_file();
             server.set_faults(nlohmann::json::array({held_once("POST", busy_messages, file)}));
             // Drafts are kept by screen and send() is called while this channel is open, so the
             // text goes to the channel that is then left.
             desktop->drafts[desktop->screen] = "sent as I left";
             desktop->send();
             wait_until_held("POST", busy_messages);
             open(quiet);
             post_many(busy, 5);
             release(file);
             frames_until([&] { return desktop->pending_jobs == 0; }, "the send's answer");
             // The desktop's own message was not recorded, and its place among the five later ones
             // depends on when the server stored it. The order is therefore read back from the
             // server; 25 + 5 + 1 = 31 messages fit in the page of 100.
             held[busy].clear();
             for (const auto& message : call<std::vector<protocol::Message>>(
                      rest::Method::get, rest::message_list_path(busy_messages, rest::message_query::Page{100, {}})))
                 held[busy].push_back(message.id);
             desktop->go_back();
         }},
        {"a send on its way as the user left a channel whose page never came, then Back",
         [&] {
             const std::string busy_messages = busy_messages_path();
             post_many(busy, 25);
             const std::string page_file = hold_file();
             const std::string send_file = hold_file();
             nlohmann::json page = held_once("GET", busy_messages, page_file);
             page["drop"] = true;
             // Two different requests are held at once, the page's GET and the send's POST, so the
             // message is sent while the channel has no list to add it to.
             server.set_faults(nlohmann::json::array({page, held_once("POST", busy_messages, send_file)}));
             desktop->open_channel(busy);
             wait_until_held("GET", busy_messages);
             desktop->drafts[desktop->screen] = "sent before any page";
             desktop->send();
             wait_until_held("POST", busy_messages);
             open(quiet);
             release(page_file);
             release(send_file);
             // The sent message may by now be the one thing the desktop knows of this channel. It
             // must not be taken for the whole history, as 25 older messages precede it.
             frames_until([&] { return desktop->pending_jobs == 0; }, "the page cut, the send answered");
             // Read back for the same reason as in the row before: the sent message is missing
             // from the record.
             held[busy].clear();
             for (const auto& message : call<std::vector<protocol::Message>>(
                      rest::Method::get, rest::message_list_path(busy_messages, rest::message_query::Page{100, {}})))
                 held[busy].push_back(message.id);
             desktop->go_back();
         }},
    };
    // The rows share one desktop, so whatever steers navigation or the sync is reset before each.
    // Clearing the history means that Back can lead only to a channel of the same row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        busy = create_channel(server_id, "busy", "text");
        quiet = create_channel(server_id, "quiet", "text");
        desktop->history.clear();
        desktop->screen = Screen::Home();
        desktop->recent_text_channels.clear();
        desktop->status.reset();
        server.set_faults(nlohmann::json::array());
        row.play();
        // Faults a row did not use up must not catch the requests of the check that follows.
        server.set_faults(nlohmann::json::array());
        frames_until([&] { return polled(busy); }, "back on the channel, its list placed and polled");
        // Shows that the channel is being followed again and not merely drawn from the cache. The
        // message is recorded as well, so it takes part in the comparison below.
        const Uuid live = post(busy, "live after the road back");
        frames_until([&] { return shows(live); }, "the live message", live_message_bound);
        scroll_to_the_oldest();
        expect_the_server_history(busy, row.name);
    }
}

// Each channel opened starts a long poll and leaves one behind; the ones left are cut, so the open
// channel's poll never waits for a thread.
TEST_F(ArrivalOrders, AfterGoingThroughManyChannelsALiveMessageShowsAtOnce) {
    std::vector<Uuid> rooms;
    for (int n = 0; n < channels_gone_through; ++n) {
        rooms.push_back(create_channel(server_id, "room-" + std::to_string(n), "text"));
        post(rooms.back(), "hello in room " + std::to_string(n));
    }
    // Each open waits until the channel's long poll is armed, so every room but the last leaves a
    // running poll behind.
    for (const Uuid& room : rooms) open(room);
    const Uuid room = rooms.back();
    const Uuid live = post(room, "live in the last room");
    frames_until([&] { return shows(live); }, "the live message", live_message_bound);
    desktop->go_back();
    // The second to last of the 36 rooms, index 34, is the one Back leads to.
    const Uuid previous = rooms[rooms.size() - 2];
    frames_until([&] { return polled(previous); }, "the room before polled again");
    const Uuid live_back = post(previous, "live after Back");
    frames_until([&] { return shows(live_back); }, "the live message after Back", live_message_bound);
    scroll_to_the_oldest();
    expect_the_server_history(previous, "the room before");
}

// What the background sync renews never waits behind a page it reads: with every page held at the
// server, presence and the participant lists are renewed round after round, each recent channel's
// page is asked for once a round, and the pages that give up say nothing.
TEST_F(ArrivalOrders, PagesThatNeverComeHoldUpNoRenewalAndSayNothing) {
    busy = create_channel(server_id, "busy", "text");
    quiet = create_channel(server_id, "quiet", "text");
    const Uuid lounge = create_channel(server_id, "lounge", "voice");
    post_many(busy, 25);
    post_many(quiet, 3);
    // Opening both channels makes them the recent ones and loads their first pages before any page
    // is held, which leaves the sync two pages to ask for in each round.
    open(busy);
    open(quiet);
    // The pages give up after one second, which keeps the three rounds short.
    desktop->background_page_limit = std::chrono::seconds(1);
    const std::string file = hold_file();
    // The fault has no "times", so it holds the pages of every round until the file is removed.
    server.set_faults(nlohmann::json::array(
        {{{"method", "GET"}, {"page_requests", true}, {"hold_path", file}, {"log_hold", true}}}));

    const auto answered = [&](const std::string& method, const std::string& path) {
        std::size_t count = 0;
        for (const auto& request : requests_to(path)) {
            // The status is a string while a request is held, so is_number() has to come before
            // the number is read. Dividing by 100 accepts any 2xx reply: 204 / 100 is 2. The
            // comparison adds 0 or 1.
            count += request["method"] == method && request["path"] == path && request["status"].is_number() &&
                     request["status"].get<int>() / 100 == 2;
        }
        return count;
    };
    const auto pages_asked = [&] {
        std::size_t held_pages = 0;
        for (const Uuid& channel : {busy, quiet}) {
            for (const auto& request : requests_to(rest::paths::channel_messages(channel))) {
                held_pages += request["status"] == "held";
            }
        }
        return held_pages;
    };
    const auto pages_answered = [&] {
        std::size_t count = 0;
        for (const Uuid& channel : {busy, quiet}) {
            for (const auto& request : requests_to(rest::paths::channel_messages(channel))) {
                // Long polls use the same path and do get answered, so they are told apart by
                // "wait=" in the query.
                const bool page = request["query"].get<std::string>().find("wait=") == std::string::npos;
                count += page && request["status"].is_number();
            }
        }
        return count;
    };
    // The pages read when the channels were opened are already in the log, so later counts are
    // compared with this number and not with zero.
    const std::size_t answered_before_the_hold = pages_answered();
    const std::string presence = rest::paths::presence(server_id);
    const std::string participants = rest::paths::voice(lounge);
    constexpr std::size_t rounds = 3;
    for (std::size_t round = 1; round <= rounds; ++round) {
        desktop->status.reset();
        desktop->schedule_background_sync();
        desktop->schedule_renewals();
        // The counts must equal the round exactly, so one renewal too many makes the wait fail
        // just as a missing one does.
        frames_until([&] { return answered("POST", presence) == round && answered("GET", participants) == round; },
                     "presence renewed and the participants read");
        frames_until(
            [&] {
                // The next round starts after all three are quiet, because work left over from
                // this round would blur its counts.
                return !desktop->background_sync_running->load() && !desktop->renewals_running->load() &&
                       desktop->pending_jobs == 0;
            },
            "the round, its renewals and its pages ended");
        // The log is cumulative: two channels give 2, 4 and then 6 held pages after the three
        // rounds.
        EXPECT_EQ(pages_asked(), 2 * round) << "one page of each recent channel a round";
        EXPECT_EQ(pages_answered(), answered_before_the_hold)
            << "the pages gave up by their own limit, the server still holding them";
        EXPECT_EQ(desktop->status, std::nullopt) << "the pages that gave up";
    }

    release(file);
    server.set_faults(nlohmann::json::array());
    // With the hold gone, the channel must still load and page normally, so the pages that gave up
    // have left no false end or gap in its list.
    desktop->open_channel(busy);
    frames_until([&] { return polled(busy); }, "the channel opened");
    scroll_to_the_oldest();
    expect_the_server_history(busy, "after the rounds");
}

// The conversation page asks for an older page in every frame its top is near; others' failures
// coming meanwhile must not make it ask again for the page already on its way.
TEST_F(ArrivalOrders, ReturningToAChannelAsksForEachOlderPageOnce) {
    struct Row {
        const char* name;
        int messages;
        std::size_t older_pages_asked;
    };
    // With a page of 20, five messages come at once and leave nothing to ask for. Of 25, five
    // remain, which is one older page.
    const Row rows[] = {
        {"a short channel: its page said it is all", 5, 0},
        {"a longer one", 25, 1},
    };
    constexpr int failures_meanwhile = 7;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        busy = create_channel(server_id, "busy", "text");
        quiet = create_channel(server_id, "quiet", "text");
        post_many(busy, row.messages);
        open(busy);
        open(quiet);
        const std::string file = hold_file();
        // Matches requests with "before" in their query, which are the older pages. Without
        // "times" a repeated request would be held and logged too, and so be counted below.
        server.set_faults(nlohmann::json::array(
            {{{"method", "GET"}, {"path", rest::paths::channel_messages(busy)}, {"query_key", "before"},
              {"hold_path", file}, {"log_hold", true}}}));
        desktop->open_channel(busy);
        for (int failure = 0; failure < failures_meanwhile; ++failure) {
            // Stands in for the drawn page, which asks again whenever the state allows it. If a
            // failure of another job cleared loading_older, this would send a second request for
            // the same page.
            if (!desktop->reached_oldest && !desktop->loading_older) desktop->load_older_messages();
            // Cleared each time, so that the wait below ends on this turn's failure and not on the
            // one before.
            desktop->status.reset();
            desktop->refresh_controls(quiet);   // no server has this id: refused
            frames_until([&] { return desktop->status.has_value(); }, "another job's failure");
        }
        // Counted before the release, while each older page asked for is still waiting at the
        // server.
        std::size_t older_asked = 0;
        for (const auto& request : requests_to(rest::paths::channel_messages(busy))) {
            older_asked += request["status"] == "held";
        }
        EXPECT_EQ(older_asked, row.older_pages_asked);
        release(file);
        server.set_faults(nlohmann::json::array());
        frames_until([&] { return polled(busy); }, "the channel polled");
        scroll_to_the_oldest();
        expect_the_server_history(busy, row.name);
    }
}

// A conversation follows its stream; what was sent while the stream was down came by none, so once it
// is open again the conversation is read anew, and the stream's messages after the break are not taken
// as following on from what was held.
TEST_F(ArrivalOrders, DirectMessagesSentWhileTheStreamWasDownAreShownOnceItIsBack) {
    // The other user starts the conversation with the desktop's own key, so the messages sent
    // below reach the desktop as someone else's.
    const auto conversation = call<protocol::DmConversation>(
        rest::Method::post, std::string(rest::paths::dms),
        rest::json(protocol::StartDm{.recipient_key = key.public_key_text()}), &other.key);
    std::vector<Uuid> sent;
    const auto send = [&](int count) {
        for (int n = 0; n < count; ++n) {
            sent.push_back(call<protocol::DmMessage>(rest::Method::post, rest::paths::dm_messages(conversation.id),
                                                     rest::json(protocol::SendMessage{
                                                         .content = "direct " + std::to_string(sent.size()),
                                                         .attachment_id = {}}),
                                                     &other.key)
                               .id);
        }
        // Returns the newest id, so at least one message must have been sent by then.
        return sent.back();
    };
    const auto shows_direct = [&](const Uuid& message) {
        return std::any_of(desktop->dm_messages.begin(), desktop->dm_messages.end(),
                           [&](const protocol::DmMessage& shown) { return shown.id == message; });
    };
    send(3);
    const std::string events(rest::paths::dm_events);
    const std::string file = hold_file();
    // The first stream is closed right after its upgrade and the second attempt is held, which
    // gives a stretch without a stream that lasts until the release.
    server.set_faults(nlohmann::json::array(
        {{{"method", "GET"}, {"path", events}, {"after_upgrade", "close"}, {"times", 1}},
         held_once("GET", events, file)}));
    desktop->refresh_dms();
    // The first page must be cached while it holds just the three messages; otherwise there would
    // be no older list for the re-read to fit in with.
    frames_until([&] { return desktop->pending_jobs == 0 && desktop->dm_message_cache.contains(conversation.id); },
                 "the conversation's first page");
    desktop->open_dm(conversation.id);
    desktop->watch_all_dms();
    wait_until_held("GET", events);   // the stream's second attempt, after the first ended at once

    // Makes 28 messages. A newest page of 20 holds 8 to 27 and the list held so far 0 to 2, so 3
    // to 7 are in neither and must be fetched by paging.
    const Uuid missed = send(25);
    release(file);
    frames_until([&] { return shows_direct(missed); }, "the conversation read anew once the stream is back");
    const Uuid live = send(1);
    frames_until([&] { return shows_direct(live); }, "a direct message through the stream", live_message_bound);

    for (std::size_t pages = 0; !desktop->reached_oldest; ++pages) {
        ASSERT_LT(pages, sent.size()) << "paging never reached the oldest message";
        // An older page may already be on its way, and asking during that time would not start a
        // new one.
        frames_until([&] { return !desktop->loading_older; }, "no older page on its way");
        desktop->load_older_messages();
        ASSERT_TRUE(desktop->loading_older) << "an older page asked for";
        frames_until([&] { return !desktop->loading_older; }, "an older page");
    }
    std::vector<Uuid> shown;
    for (const auto& message : desktop->dm_messages) shown.push_back(message.id);
    EXPECT_EQ(shown, sent) << "each message the server holds, once, in order";
}

// The re-read after the break is asked until every page is applied: the conversation list or the
// conversation's page failing once is asked again after the first pause, and the status line says so
// meanwhile and nothing once it is done.
TEST_F(ArrivalOrders, TheReReadAfterABreakIsAskedAgainUntilItsPagesAreApplied) {
    const auto conversation = call<protocol::DmConversation>(
        rest::Method::post, std::string(rest::paths::dms),
        rest::json(protocol::StartDm{.recipient_key = key.public_key_text()}), &other.key);
    // Each case names the path whose request is refused once during the re-read: first the list,
    // then the conversation's page.
    const struct {
        const char* name;
        std::string failing;
    } cases[] = {{"the conversation list", std::string(rest::paths::dms)},
                 {"the conversation's page", rest::paths::dm_messages(conversation.id)}};
    const std::string events(rest::paths::dm_events);
    int sent = 0;
    Uuid missed;
    const auto send = [&](int count) {
        // `sent` runs on across the calls and cases, so the texts keep counting, while `missed`
        // ends as the id of the newest message.
        for (int n = 0; n < count; ++n, ++sent) {
            missed = call<protocol::DmMessage>(rest::Method::post, rest::paths::dm_messages(conversation.id),
                                               rest::json(protocol::SendMessage{
                                                   .content = "direct " + std::to_string(sent), .attachment_id = {}}),
                                               &other.key)
                         .id;
        }
    };
    const auto refused = [&](const std::string& path) {
        const auto logged = server.requests();
        return std::count_if(logged.begin(), logged.end(), [&](const nlohmann::json& request) {
            // A held request has a string as its status, which simply compares unequal to 503, so
            // no type check is needed.
            return request["method"] == "GET" && request["path"] == path && request["status"] == 503;
        });
    };
    const auto shows_missed = [&] {
        return std::any_of(desktop->dm_messages.begin(), desktop->dm_messages.end(),
                           [&](const protocol::DmMessage& shown) { return shown.id == missed; });
    };
    send(3);
    nlohmann::json faults = nlohmann::json::array();
    for (const auto& c : cases) {
        // A desktop of its own for each case, whose stream is yet to break.
        desktop.reset();
        desktop = std::make_unique<Desktop>(server.base_url(), key, world.services());
        desktop->refresh_dms();
        frames_until([&] { return desktop->pending_jobs == 0 && desktop->dm_message_cache.contains(conversation.id); },
                     "the conversation's first page");
        desktop->open_dm(conversation.id);
        // The stream breaks, and its next attempt waits until the messages below are on the server.
        const std::string file = hold_file();
        faults.push_back({{"method", "GET"}, {"path", events}, {"after_upgrade", "close"}, {"times", 1},
                          {"entry", ++entries}});
        faults.push_back(held_once("GET", events, file));
        server.set_faults(faults);
        desktop->watch_all_dms();
        wait_until_held("GET", events);
        // Added after the desktop has made its first reads, so that the refusal falls on the
        // re-read and not on them.
        faults.push_back({{"method", "GET"}, {"path", c.failing}, {"status", 503}, {"body", "busy"}, {"times", 1}});
        server.set_faults(faults);
        send(25);
        release(file);
        frames_until([&] { return desktop->status == "Asking the server again: reading your direct messages again"; },
                     std::string("the re-read's failure of ") + c.name);
        // The refused request must leave the newest message unseen, or the later wait would prove
        // nothing about asking again.
        EXPECT_FALSE(shows_missed()) << c.name;
        EXPECT_EQ(refused(c.failing), 1) << c.name;
        // The pause before the next attempt follows the fake clock, so the test moves the clock on
        // by that pause and does not wait it out.
        world.clock->advance(first_repair_pause);
        frames_until(shows_missed, std::string("the re-read asked again after ") + c.name);
        EXPECT_EQ(desktop->status, std::nullopt) << c.name;
    }
}

}  // namespace
}  // namespace kestrion::gui::testing
