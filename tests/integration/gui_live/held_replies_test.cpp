// Replies the test server holds back until the test lets them go, applied by the real result loop: a
// first page overtaken by a send, voice answers that come after the user went on, and the
// user's own changes, which the lists show as soon as they succeed.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "gui/desktop/frame_steps.hpp"
#include "gui/desktop/worker_log.hpp"
#include "integration/gui_live/live_fixture.hpp"

namespace kestrion::gui::testing {
namespace {

namespace rest = kestrion::api;

// Each test stops one reply with `hold`, lets the desktop go on, and then calls `release` to see
// what the late answer does to the newer state. Only one hold file serves `hold`, so `release`
// frees whatever waits on it.
class HeldReplies : public LiveTest {
protected:
    HeldReplies() {
        server_id = create_server("Lab");
        desktop->selected_server = server_id;
    }
    // Both files are removed whether or not the test made them, so no request keeps waiting while
    // the base class shuts down.
    ~HeldReplies() override {
        std::filesystem::remove(hold_file);
        std::filesystem::remove(second_hold_file);
    }

    // The next request of `method` to `path` waits (until `release`), then gets `status` if one is given.
    void hold(const std::string& method, const std::string& path, std::optional<int> status = std::nullopt) {
        // Written before the fault is set, so the first matching request already finds the file.
        std::ofstream(hold_file) << "held";
        // The server counts "times" per distinct entry: the number makes each hold a new one.
        nlohmann::json fault{{"method", method}, {"path", path}, {"hold_path", hold_file.string()},
                             {"log_hold", true}, {"times", 1}, {"hold", ++holds}};
        if (status) fault["status"] = *status;
        // `set_faults` replaces the whole list. A test that adds another fault while a request is
        // held passes this one along unchanged, with the same `hold` number, so the server takes
        // it for the entry already counted.
        held_fault = fault;
        server.set_faults(nlohmann::json::array({fault}));
    }
    // Reads only the server's log and never calls `desktop->poll()`, so results that arrive
    // meanwhile stay unapplied until the test polls. On a timeout the ASSERT leaves this helper
    // only, and the test itself runs on with the failure recorded.
    void wait_until_held(const std::string& path) const {
        const auto give_up = std::chrono::steady_clock::now() + result_wait_limit;
        for (;;) {
            for (const auto& request : requests_to(path)) {
                if (request["path"] == path && request["status"] == "held") return;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the held request never came";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void release() { std::filesystem::remove(hold_file); }

    void poll_until_idle() {
        poll_until([&] { return desktop->pending_jobs == 0; }, "every job answered");
    }

    std::vector<protocol::VoiceParticipant> in_voice(const Uuid& channel) {
        return call<std::vector<protocol::VoiceParticipant>>(rest::Method::get, rest::paths::voice(channel));
    }
    // The record is shared with the fake worker, so it is read under its mutex. The index follows
    // the order of the spawns, and `at` throws if no such worker was started.
    bool worker_killed(std::size_t index) const {
        auto& record = *world.spawner->spawned.at(index).record;
        const std::lock_guard lock(record.mutex);
        return record.killed;
    }
    // Waits for the desktop's own join to be answered, not just for the worker to start:
    // `renewable_voice_membership` names the channel only after a join that succeeded.
    void join_and_wait(const Uuid& channel) {
        desktop->join_voice(channel);
        ASSERT_TRUE(kestrion::testing::call_worker_started(*desktop));
        poll_until([&] { return desktop->renewable_voice_membership() == channel; }, "joined");
    }

    std::filesystem::path hold_file = home.path() / "hold";
    std::filesystem::path second_hold_file = home.path() / "second-hold";
    nlohmann::json held_fault;
    int holds = 0;
    Uuid server_id;
};

TEST_F(HeldReplies, AFirstPageKeepsAMessageSentWhileItWasOnItsWay) {
    const Uuid channel = create_channel(server_id, "chat", "text");
    (void)call<protocol::Message>(rest::Method::post, rest::paths::channel_messages(channel),
                                  rest::json(protocol::SendMessage{.content = "earlier", .attachment_id = std::nullopt}));
    // The page is read before the read mark, so holding the mark holds a page without the new message.
    hold("POST", rest::paths::channel_read(channel));
    desktop->open_channel(channel);
    // The desktop has read the page by now but has not handed it over, as its job still waits for
    // the read mark. Anything sent from here on is missing from that page.
    wait_until_held(rest::paths::channel_read(channel));
    // From here the long poll the page arms waits too, so only the merge can keep the sent message.
    std::ofstream(second_hold_file) << "held";
    // The held mark is listed again beside the new fault, since this call replaces the earlier
    // list.
    server.set_faults(nlohmann::json::array(
        {held_fault, {{"method", "GET"}, {"path", rest::paths::channel_messages(channel)},
                      {"hold_path", second_hold_file.string()}}}));
    desktop->drafts[desktop->screen] = "sent meanwhile";
    desktop->send();
    // One message, not two: the page with "earlier" is still held back, so the list shows just the
    // one sent.
    poll_until([&] { return desktop->messages.size() == 1; }, "the sent message shown");
    release();
    poll_until_idle();

    std::vector<std::string> shown;
    for (const auto& message : desktop->messages) shown.push_back(message.content);
    // The page must be merged with what is shown. Replacing the list would lose "sent meanwhile",
    // and appending the page would put "earlier" after it.
    EXPECT_EQ(shown, (std::vector<std::string>{"earlier", "sent meanwhile"}));
    EXPECT_EQ(desktop->message_cache.at(channel).back().content, "sent meanwhile");
}

// The leave of the first call is answered only after the second call stands. That answer must
// touch neither the second call's membership nor its worker nor the status line.
TEST_F(HeldReplies, ALateLeaveDoesNotEndTheNextCall) {
    const Uuid first = create_channel(server_id, "first", "voice");
    const Uuid second = create_channel(server_id, "second", "voice");
    join_and_wait(first);

    hold("DELETE", rest::paths::voice(first));
    desktop->leave_voice(first);
    wait_until_held(rest::paths::voice(first));
    // The join completes while the DELETE for the first channel is still waiting, so the two
    // answers arrive in the opposite order of the user's actions.
    join_and_wait(second);
    release();
    poll_until_idle();

    EXPECT_EQ(desktop->renewable_voice_membership(), second);
    // Two spawns in all: index 0 is the first call's worker and index 1 the second's, which is the
    // one checked below.
    ASSERT_EQ(world.spawner->spawned.size(), 2u);
    EXPECT_FALSE(worker_killed(1)) << "the second call's worker runs on";
    EXPECT_TRUE(desktop->calling_in(second));
    // The status of the newer action stays. A late "Left voice channel" would tell the user
    // something untrue about the present call.
    EXPECT_EQ(desktop->status, "Joined voice channel");
    EXPECT_TRUE(in_voice(first).empty());
    EXPECT_EQ(in_voice(second).size(), 1u);
}

// With the leave held and the next join refused, the desktop is in no call at all. The old one
// must not come back, neither as a row in the list nor through the renewal that a background sync
// makes.
TEST_F(HeldReplies, ACallLeftForOneWhoseJoinFailsIsNeitherShownNorRenewed) {
    const Uuid first = create_channel(server_id, "first", "voice");
    const Uuid second = create_channel(server_id, "second", "voice");
    join_and_wait(first);
    // As the sidebar shows the call: the own row under its channel.
    desktop->schedule_background_sync();
    poll_until_idle();
    // Looks the rows up anew on each call, because the cache entry changes between the checks.
    const auto own_row_in_first = [&] {
        const auto& rows = desktop->participant_cache[first];
        return std::any_of(rows.begin(), rows.end(),
                           [&](const auto& row) { return row.public_key == key.public_key_text(); });
    };
    ASSERT_TRUE(own_row_in_first());

    hold("DELETE", rest::paths::voice(first));
    desktop->leave_voice(first);
    wait_until_held(rest::paths::voice(first));
    // Two faults at once: the leave goes on waiting while the join of the second channel is
    // answered with 503.
    server.set_faults(nlohmann::json::array(
        {held_fault, {{"method", "POST"}, {"path", rest::paths::voice(second)}, {"status", 503}, {"body", "busy"}}}));
    desktop->join_voice(second);
    ASSERT_TRUE(kestrion::testing::call_worker_started(*desktop));
    poll_until([&] { return desktop->status && desktop->status->find("503") != std::string::npos; }, "the join failed");
    release();
    poll_until_idle();
    EXPECT_FALSE(desktop->own_call);
    EXPECT_FALSE(own_row_in_first()) << "the own row goes with the leave's answer";

    // Only requests from this index on are examined. The first join was itself a POST to the same
    // path and would otherwise be taken for a renewal.
    const std::size_t before_sync = server.requests().size();
    desktop->schedule_background_sync();
    poll_until_idle();
    const auto made = server.requests();
    for (std::size_t index = before_sync; index < made.size(); ++index) {
        EXPECT_FALSE(made[index]["method"] == "POST" && made[index]["path"] == rest::paths::voice(first))
            << "the sync renewed the call left";
    }
    EXPECT_TRUE(in_voice(first).empty());
    EXPECT_FALSE(own_row_in_first());
}

// The desktop's own join beside its worker's: a join whose answer never came leaves the membership to
// the worker's own join (a lost connection ends no call), a list that cannot be read waits for the next
// sync, and only a refusal ends the call.
TEST_F(HeldReplies, OnlyARefusedJoinEndsItsCall) {
    struct Case {
        const char* name;
        const char* method;
        nlohmann::json reply;
        bool call_kept;
        bool renewed_here;   // the desktop's renewals count the membership as its own
    };
    const Case cases[] = {
        {"a join whose connection closed unanswered", "POST", {{"drop", true}}, true, false},
        {"a list after the join whose connection closed", "GET", {{"drop", true}}, true, true},
        {"a refused join", "POST", {{"status", 403}, {"body", "not for you"}}, false, false},
    };
    for (const Case& c : cases) {
        const Uuid room = create_channel(server_id, c.name, "voice");
        // Each case spoils one request only. In the "GET" case the join itself goes through and
        // just the participant list after it is dropped, which is why that membership still counts
        // as the desktop's own.
        nlohmann::json fault = c.reply;
        fault["method"] = c.method;
        fault["path"] = rest::paths::voice(room);
        fault["times"] = 1;
        server.set_faults(nlohmann::json::array({fault}));
        desktop->join_voice(room);
        ASSERT_TRUE(kestrion::testing::call_worker_started(*desktop));
        poll_until_idle();
        EXPECT_EQ(desktop->calling_in(room), c.call_kept) << c.name;
        EXPECT_EQ(desktop->renewable_voice_membership() == room, c.renewed_here) << c.name;
        // Compares two truths, so it checks both ways: a refused join must show this text, and a
        // kept call must not.
        EXPECT_EQ(desktop->status && desktop->status->starts_with("Could not join voice: "), !c.call_kept)
            << c.name << ": " << desktop->status.value_or("");
        // The fault is cleared and a kept call left before the next case, so that each case starts
        // without a call.
        server.set_faults(nlohmann::json::array());
        if (desktop->calling_in(room)) desktop->leave_voice(room);
        poll_until_idle();
    }
}

TEST_F(HeldReplies, AJoinAnsweredAfterTheCallWasLeftIsLeftAgain) {
    const Uuid room = create_channel(server_id, "room", "voice");
    hold("POST", rest::paths::voice(room));
    desktop->join_voice(room);
    ASSERT_TRUE(kestrion::testing::call_worker_started(*desktop));
    wait_until_held(rest::paths::voice(room));
    desktop->leave_voice(room);
    // The leave completes while the join's POST is still held, so the join's answer finds no call
    // it belongs to.
    poll_until([&] { return desktop->status == "Left voice channel"; }, "left");
    release();
    poll_until_idle();

    EXPECT_FALSE(desktop->own_call);
    EXPECT_EQ(desktop->status, "Left voice channel");
    // Asks the server itself and not the desktop's cache: the late join may have made the user a
    // member there, and only a second leave undoes that.
    EXPECT_TRUE(in_voice(room).empty()) << "no silent member stays behind";
}

// Like the test above, but the call ends because its worker stopped, not because the user left.
TEST_F(HeldReplies, AJoinAnsweredAfterItsWorkerEndedIsLeftAgain) {
    const Uuid room = create_channel(server_id, "room", "voice");
    hold("POST", rest::paths::voice(room));
    desktop->join_voice(room);
    ASSERT_TRUE(kestrion::testing::call_worker_started(*desktop));
    wait_until_held(rest::paths::voice(room));
    {
        auto& record = *world.spawner->spawned.at(0).record;
        const std::lock_guard lock(record.mutex);
        // This is how the fake worker reports that it has ended. The block closes right after, so
        // the mutex is free again when `supervise_voice_worker` looks at the worker.
        record.running = false;
    }
    // As a list fetched meanwhile shows it: the worker joined before it failed.
    protocol::VoiceParticipant me;
    me.public_key = key.public_key_text();
    desktop->participant_cache[room] = {me};
    // Called directly, so the failure is handled at a known point, while the join is still held.
    supervise_voice_worker(*desktop);
    EXPECT_TRUE(desktop->participant_cache[room].empty()) << "the own row goes with the failure";
    release();
    poll_until_idle();

    EXPECT_FALSE(desktop->own_call);
    EXPECT_TRUE(in_voice(room).empty());
    EXPECT_TRUE(desktop->participant_cache[room].empty());
}

TEST_F(HeldReplies, ReadingAConversationClearsItsBadgeOnceTheServerHasIt) {
    OtherUser friend_user;
    join(server_id, friend_user);
    const auto conversation = call<protocol::DmConversation>(
        rest::Method::post, std::string(rest::paths::dms), rest::json(protocol::StartDm{.recipient_key = key.public_key_text()}),
        &friend_user.key);
    for (const char* text : {"one", "two"}) {
        (void)call<protocol::DmMessage>(rest::Method::post, rest::paths::dm_messages(conversation.id),
                                        rest::json(protocol::SendMessage{.content = text, .attachment_id = std::nullopt}),
                                        &friend_user.key);
    }
    // Fetched after both messages were sent, so the list arrives with a count of 2 for the badge
    // to start from.
    desktop->refresh_dms();
    poll_until_idle();
    ASSERT_EQ(desktop->dm_conversations.size(), 1u);
    ASSERT_EQ(desktop->dm_conversations[0].unread_count, 2u);

    hold("POST", rest::paths::dm_read(conversation.id));
    desktop->open_dm(conversation.id);
    wait_until_held(rest::paths::dm_read(conversation.id));
    // Applies whatever has arrived so far. The badge must keep its count through this, as the mark
    // could still fail.
    desktop->poll();
    EXPECT_EQ(desktop->dm_conversations[0].unread_count, 2u) << "not before the server has the read mark";
    release();
    poll_until_idle();
    EXPECT_EQ(desktop->dm_conversations[0].unread_count, 0u);
}

TEST_F(HeldReplies, AnsweredControlRequestsShowTheirAnswerAtOnce) {
    OtherUser controller;
    join(server_id, controller);
    auto request_control = [&] {
        const nlohmann::json body{{"recipient_key", key.public_key_text()},
                                  {"permissions", {{"keyboard", true}, {"mouse", false}, {"gamepad", false}}}};
        return call<protocol::RemoteAccessRequest>(rest::Method::post, rest::paths::server_remote_access(server_id),
                                                   rest::json(body), &controller.key)
            .id;
    };
    const Uuid approved = request_control();
    const Uuid rejected = request_control();
    // The list is fetched once, before the answers. The test asks for no second one, so the
    // statuses checked below have to come from the answers themselves.
    desktop->refresh_controls(server_id);
    poll_until_idle();
    ASSERT_EQ(desktop->control_requests.size(), 2u);

    desktop->respond_control(approved, true, {.keyboard = true, .mouse = false, .gamepad = false});
    desktop->respond_control(rejected, false, {});
    poll_until_idle();
    for (const auto& request : desktop->control_requests) {
        EXPECT_EQ(request.status, request.id == approved ? "accepted" : "rejected");
        // Only the approved request carries granted permissions; the rejected one must have none.
        EXPECT_EQ(request.granted.has_value(), request.id == approved);
    }
}

// The user asked for the share to end, so the status line says so even when the server answers
// 404. The server's reason goes to the worker log.
TEST_F(HeldReplies, AStopTheServerRefusesKeepsItsStatusAndLogsWhy) {
    const Uuid room = create_channel(server_id, "room", "voice");
    server.set_faults(nlohmann::json::array(
        {{{"method", "DELETE"}, {"path", rest::paths::screen(room)}, {"status", 404}, {"body", "no share to end"}}}));
    desktop->start_screen_share(room);
    desktop->stop_screen_share();
    poll_until_idle();
    EXPECT_EQ(desktop->status, "Screen sharing stopped");
    // The directory is optional and is dereferenced in the next line, so the test has to stop here
    // if there is none.
    ASSERT_TRUE(worker_log_dir());
    std::ifstream log(*worker_log_dir() / worker_log_name);
    // The extra parentheses round the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("no share to end"), std::string::npos) << logged;
}

TEST_F(HeldReplies, LeavingVoiceAndStoppingTheShareTakeTheOwnMarksAway) {
    const Uuid room = create_channel(server_id, "room", "voice");
    join_and_wait(room);
    // The share as its worker would start it (the worker itself is a fake here).
    (void)call<protocol::ScreenShareSession>(rest::Method::post, rest::paths::screen(room),
                                             rest::json(protocol::StartScreenShare{desktop->share_settings()}));
    desktop->start_screen_share(room);
    desktop->open_voice(room);
    poll_until_idle();
    const std::string own = key.public_key_text();
    // Returns a pointer into the cached list, good only until that list changes. The checks
    // therefore call it again each time and do not keep the result.
    auto own_row = [&]() -> const protocol::VoiceParticipant* {
        for (const auto& participant : desktop->participant_cache[room]) {
            if (participant.public_key == own) return &participant;
        }
        return nullptr;
    };
    ASSERT_TRUE(own_row());
    ASSERT_TRUE(own_row()->screen_sharing);

    desktop->stop_screen_share();
    ASSERT_TRUE(own_row());
    // No `poll` stands between the stop and this check, so the mark must be gone by the time
    // `stop_screen_share` returns. The row itself stays, because the user is still in the call.
    EXPECT_FALSE(own_row()->screen_sharing);

    desktop->leave_voice(room);
    poll_until_idle();
    // After the leave the whole row goes, not just its sharing mark.
    EXPECT_FALSE(own_row());
}

}  // namespace
}  // namespace kestrion::gui::testing
