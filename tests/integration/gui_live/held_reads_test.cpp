// A server slow to give pages, against the real result loop: with every read thread waiting on a page,
// what the user does still reaches the server, the page of the channel shown gets a thread from one the
// user left, and a flood of direct messages in the open conversation keeps one read mark on its way.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "integration/gui_live/live_fixture.hpp"

namespace kestrion::gui::testing {
namespace {

namespace rest = kestrion::api;

// More channels than read threads, so that every one of them waits on a page.
constexpr int opened_channels = 10;

// The ids differ only in their last byte, so they stay distinct for `n` from 0 to 254: 0 gives 1
// and 39 gives 40, while 255 would wrap round to 0. A larger flood needs a second byte.
Uuid flood_message_id(int n) {
    Uuid id;
    id.bytes[0] = 0x40;
    id.bytes[15] = static_cast<std::uint8_t>(n + 1);
    return id;
}

class HeldReads : public LiveTest {
protected:
    // Everything is created here, before a test calls `hold_pages`, so the set-up requests are
    // answered normally. `general` stays out of `others`: the tests open it last, when the read
    // threads are already taken.
    HeldReads() {
        server_id = create_server("Lab");
        desktop->selected_server = server_id;
        general = create_channel(server_id, "general", "text");
        for (int n = 0; n < opened_channels; ++n) {
            others.push_back(create_channel(server_id, "room-" + std::to_string(n), "text"));
        }
    }
    // This body runs before the base class takes down the desktop and the server, so requests
    // still held are let go even when a failed assertion ended the test early. Removing a file
    // that is already gone is no error.
    ~HeldReads() override { std::filesystem::remove(hold_file); }

    // Every page request from here waits until `release`; the long polls do not.
    void hold_pages() {
        // The file has to exist before the fault is set, or the first page that matches would find
        // nothing to wait for.
        std::ofstream(hold_file) << "held";
        // `log_hold` makes a request show up in the server's log while it still waits, with the
        // status "held". The helpers below count on that entry.
        server.set_faults(nlohmann::json::array({{{"method", "GET"},
                                                  {"page_requests", true},
                                                  {"hold_path", hold_file.string()},
                                                  {"log_hold", true}}}));
    }
    void release() { std::filesystem::remove(hold_file); }

    // A long poll goes to the same path as a page and differs only in its query:
    // `?limit=100&wait=25` is a long poll, the same without `wait=` is a page.
    static bool is_page(const nlohmann::json& request) {
        const std::string path = request["path"];
        const bool long_poll = request["query"].get<std::string>().find("wait=") != std::string::npos;
        return request["method"] == "GET" && path.ends_with("/messages") && !long_poll;
    }
    // Counts log entries, not requests waiting right now: an entry written as "held" stays in the
    // log after the release.
    std::size_t pages_held() const {
        std::size_t held = 0;
        for (const auto& request : server.requests()) held += is_page(request) && request["status"] == "held";
        return held;
    }
    // An answered request carries its HTTP status as a number, a held one the string "held", so
    // the type alone tells them apart.
    bool any_page_answered() const {
        for (const auto& request : server.requests()) {
            if (is_page(request) && request["status"].is_number()) return true;
        }
        return false;
    }
    // Sending a message uses the same path with POST, hence the `is_page` check on top of the
    // path.
    bool page_held_for(const Uuid& channel) const {
        for (const auto& request : requests_to(rest::paths::channel_messages(channel))) {
            if (is_page(request) && request["status"] == "held") return true;
        }
        return false;
    }
    // Waits, applying results meanwhile, until the server has answered `method path` with success.
    void wait_answered(const std::string& method, const std::string& path, const std::string& what) {
        poll_until(
            [&] {
                for (const auto& request : requests_to(path)) {
                    // `is_number` must come before `get<int>`, which throws on the string "held".
                    // The integer division then takes the whole 2xx range: 204 / 100 is 2, 302 /
                    // 100 is 3.
                    if (request["method"] == method && request["path"] == path && request["status"].is_number() &&
                        request["status"].get<int>() / 100 == 2) {
                        return true;
                    }
                }
                return false;
            },
            what.c_str());
    }
    // The user went through every channel: each read thread now waits on a page.
    void open_every_channel() {
        for (const Uuid& channel : others) desktop->open_channel(channel);
        // This can only come true while `opened_channels` is at least `JobLanes::read_threads`.
        // With fewer channels the wait would run out.
        poll_until([&] { return pages_held() >= JobLanes::read_threads; }, "every read thread waits on a page");
    }

    // `home` belongs to the base class and is therefore ready when this initializer runs.
    std::filesystem::path hold_file = home.path() / "hold-pages";
    Uuid server_id;
    Uuid general;
    std::vector<Uuid> others;
};

// Runs one user action after another while no page gets an answer. If an action shared the threads
// of the page reads, its request would never reach the server and `wait_answered` would fail under
// the name of that case.
TEST_F(HeldReads, EveryKindOfUserActionReachesTheServerWhileTheReadsWait) {
    const Uuid room = create_channel(server_id, "room", "voice");
    OtherUser controller;
    join(server_id, controller);
    const nlohmann::json control_body{{"recipient_key", key.public_key_text()},
                                      {"permissions", {{"keyboard", true}, {"mouse", false}, {"gamepad", false}}}};
    const Uuid control_request = call<protocol::RemoteAccessRequest>(rest::Method::post,
                                                                     rest::paths::server_remote_access(server_id),
                                                                     rest::json(control_body), &controller.key)
                                     .id;
    const auto file = home.path() / "notes.txt";
    std::ofstream(file) << "notes";

    hold_pages();
    open_every_channel();
    // Opened last, so that `general` is the current screen: the message case writes its draft
    // under `d.screen` and expects the POST on the path of `general`.
    desktop->open_channel(general);

    struct Case {
        const char* name;
        std::function<void(Desktop&)> act;
        std::string method;
        std::string path;
    };
    // The order matters: voice can only be left after the case before it has joined. The paths are
    // worked out here, once the channels and the control request exist.
    const Case cases[] = {
        {"a message sent",
         [](Desktop& d) {
             d.drafts[d.screen] = "sent past the pages";
             d.send();
         },
         "POST", rest::paths::channel_messages(general)},
        {"an attachment sent", [&](Desktop& d) { d.send_attachment(file); }, "POST", rest::paths::channel_media(general)},
        {"the server renamed", [&](Desktop& d) { d.rename_server_job(server_id, "Lab two"); }, "PATCH",
         rest::paths::server(server_id)},
        {"a channel created", [&](Desktop& d) { d.create_channel_job(server_id, "new", "text"); }, "POST",
         rest::paths::channels(server_id)},
        {"voice joined", [&](Desktop& d) { d.join_voice(room); ASSERT_TRUE(kestrion::testing::call_worker_started(d)); },
         "POST", rest::paths::voice(room)},
        {"voice left", [&](Desktop& d) { d.leave_voice(room); }, "DELETE", rest::paths::voice(room)},
        {"a control request answered",
         [&](Desktop& d) { d.respond_control(control_request, true, {.keyboard = true, .mouse = false, .gamepad = false}); },
         "PATCH", rest::paths::remote_access(control_request)},
    };
    for (const Case& entry : cases) {
        entry.act(*desktop);
        wait_answered(entry.method, entry.path, entry.name);
        // Checked after each case and not just at the end, so a failure names the action that got
        // through only because a page had been answered.
        EXPECT_FALSE(any_page_answered()) << entry.name << ": answered only once the pages were let go";
    }

    release();
    poll_until([&] { return desktop->pending_jobs == 0; }, "every job answered");
    // The page of `general` was asked for before the message was sent and is applied after it. The
    // sent message must survive that.
    EXPECT_TRUE(std::any_of(desktop->messages.begin(), desktop->messages.end(),
                            [](const protocol::Message& message) { return message.content == "sent past the pages"; }));
}

TEST_F(HeldReads, ThePageOfTheChannelShownTakesTheThreadOfOneTheUserLeft) {
    hold_pages();
    open_every_channel();
    desktop->open_channel(general);
    // All threads were waiting on other channels' pages, and none of those has been answered, so
    // this page can reach the server only on a thread that gave up its own.
    poll_until([&] { return page_held_for(general); }, "the shown channel's page on its way");
    // Asked for while the first page is still on its way. Once all is answered, `loading_older`
    // must not be left set, or the view would seem to load for ever.
    desktop->load_older_messages();
    EXPECT_FALSE(any_page_answered());

    release();
    poll_until([&] { return desktop->pending_jobs == 0; }, "every job answered");
    EXPECT_FALSE(desktop->loading_older);
    EXPECT_TRUE(desktop->message_cache.contains(general)) << "the shown channel's page was applied";
    EXPECT_EQ(desktop->status, std::nullopt) << "the pages that gave way say nothing";
}

TEST_F(HeldReads, AFloodInTheOpenConversationKeepsOneReadMarkOnItsWay) {
    constexpr int flood = 40;
    OtherUser friend_user;
    join(server_id, friend_user);
    const auto conversation = call<protocol::DmConversation>(
        rest::Method::post, std::string(rest::paths::dms),
        rest::json(protocol::StartDm{.recipient_key = key.public_key_text()}), &friend_user.key);
    const std::string marks = rest::paths::dm_read(conversation.id);
    std::ofstream(hold_file) << "held";
    // `times` is 1, so only the first read mark is held. The next one is answered straight away
    // and leaves a single log entry.
    server.set_faults(nlohmann::json::array(
        {{{"method", "POST"}, {"path", marks}, {"hold_path", hold_file.string()}, {"log_hold", true}, {"times", 1}}}));
    desktop->open_dm(conversation.id);
    // Makes sure the first mark is on its way before the flood begins. Otherwise the flood could
    // be covered by that first mark, and no second one would be needed.
    ASSERT_EQ(wait_for_requests(marks, 1).size(), 1u);

    // As the direct-message stream hands them over.
    for (int n = 0; n < flood; ++n) {
        protocol::DmMessage message;
        message.id = flood_message_id(n);
        message.conversation_id = conversation.id;
        message.sender_key = friend_user.public_key();
        message.content = "flood " + std::to_string(n);
        message.created_at = n;
        // The messages go straight into the result queue, past the server, so all 40 are there for
        // the single `poll` below.
        desktop->result_sender.send(ResultData::DmMessage{std::move(message)});
    }
    desktop->poll();
    EXPECT_EQ(desktop->dm_messages.size(), static_cast<std::size_t>(flood));
    EXPECT_EQ(requests_to(marks).size(), 1u) << "the flood waits behind the mark on its way";

    release();
    poll_until([&] { return requests_to(marks).size() >= 3; }, "the waiting mark sent after the first");
    poll_until([&] { return desktop->pending_jobs == 0; }, "every job answered");
    // The held mark is logged twice (as it was held, and as it was answered), the one that waited once.
    EXPECT_EQ(requests_to(marks).size(), 3u);
}

}  // namespace
}  // namespace kestrion::gui::testing
