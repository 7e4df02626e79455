// What ends the user's state on the server, when the one request that ends it fails once: the window
// says it is over at once and what is still asked, the request goes again after the first pause, and
// once it is answered the server holds nothing of the ended state.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "integration/gui_live/live_fixture.hpp"

namespace kestrion::gui::testing {
namespace {

namespace rest = kestrion::api;

// Public, for the table's cases to set up and look.
class AskedUntilDone : public LiveTest {
public:
    using LiveTest::call;
    using LiveTest::desktop;
    using LiveTest::world;

    // The desktop is not told to sync here: the selected server is set by hand, so each test
    // starts from a known state and decides for itself which requests go out. The controller has
    // to be a member before it can ask for control in requested_control.
    AskedUntilDone() {
        server_id = create_server("Lab");
        lounge = create_channel(server_id, "lounge", "voice");
        join(server_id, controller);
        desktop->selected_server = server_id;
    }
    // A request stays held for as long as its file exists, so removing the files lets go of one
    // still waiting when a test ends early. This runs before the base fixture is torn down.
    // Removing a file that was not created is no error, which covers the tests that hold nothing.
    ~AskedUntilDone() override {
        std::filesystem::remove(hold_file);
        std::filesystem::remove(list_hold_file);
    }

    // Asks the server itself, while own_row_shown reads the desktop's own list. The tests depend
    // on the two disagreeing: after a refused leave this is still true and the other already
    // false.
    bool listed_in_lounge() {
        const auto participants =
            call<std::vector<protocol::VoiceParticipant>>(rest::Method::get, rest::paths::voice(lounge));
        return std::any_of(participants.begin(), participants.end(), [&](const protocol::VoiceParticipant& row) {
            return row.public_key == key.public_key_text();
        });
    }
    bool own_row_shown() const {
        return std::any_of(desktop->voice_participants.begin(), desktop->voice_participants.end(),
                           [&](const protocol::VoiceParticipant& row) { return row.public_key == key.public_key_text(); });
    }
    // The participants are read after the join, so the user's own row is among them. Without that
    // row own_row_shown would be false from the start, and a later check that it went away would
    // prove nothing.
    void in_call_in_lounge() {
        (void)call<protocol::VoiceSession>(rest::Method::post, rest::paths::voice(lounge));
        kestrion::testing::connected_call(*desktop, lounge);
        desktop->voice_channel = lounge;
        desktop->voice_participants =
            call<std::vector<protocol::VoiceParticipant>>(rest::Method::get, rest::paths::voice(lounge));
    }
    // Sent with the controller's key and addressed to the user, so the user is the one being asked
    // for control. Nobody accepts it, so its status stays "pending" until something ends it.
    Uuid requested_control() {
        const nlohmann::json body{{"recipient_key", key.public_key_text()},
                                  {"permissions", {{"keyboard", true}, {"mouse", false}, {"gamepad", false}}}};
        return call<protocol::RemoteAccessRequest>(rest::Method::post, rest::paths::server_remote_access(server_id),
                                                   rest::json(body), &controller.key)
            .id;
    }
    std::string request_status(const Uuid& request) {
        return call<protocol::RemoteAccessRequest>(rest::Method::get, rest::paths::remote_access(request)).status;
    }
    // Adds to the rules already set and sends the whole list again, so earlier holds stay in
    // place. The entry is the rule's index, taken before it is added: the first rule gets 0, the
    // next 1. With times at 1, the first matching request gets the 503 and the next goes through.
    void fail_once(const std::string& method, const std::string& path) {
        faults.push_back({{"method", method}, {"path", path}, {"status", 503}, {"body", "busy"}, {"times", 1},
                          {"entry", faults.size()}});
        server.set_faults(faults);
    }
    // Counts refused requests too, since a 503 is an answer; only those still held are left out.
    // One refusal followed by one success therefore gives 2.
    std::size_t answered(const std::string& method, const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : requests_to(path)) {
            if (request["method"] == method && request["path"] == path && request["status"] != "held") ++count;
        }
        return count;
    }

    Uuid server_id, lounge, control_session;
    OtherUser controller;
    nlohmann::json faults = nlohmann::json::array();
    // Only the paths are set here. Nothing is held until a test writes the file and adds a rule
    // that names it.
    std::filesystem::path hold_file = home.path() / "hold";
    std::filesystem::path list_hold_file = home.path() / "list-hold";
};

struct FailingOnce {
    const char* name;
    std::string pending;                               // the status line while it is asked again
    // Returns the method and path because the path contains ids that exist only once the set-up
    // has run.
    std::function<std::pair<std::string, std::string>(AskedUntilDone&)> set_up;   // the request that fails
    std::function<void(AskedUntilDone&)> end;          // what the user (or the desktop) does
    std::function<bool(AskedUntilDone&)> window_says_over;
    std::function<bool(AskedUntilDone&)> server_holds_it;
    // Compared with the status line as it stands: nullopt means that no status may be left, not
    // that the check is skipped.
    std::optional<std::string> said_when_done;
};

class AskedUntilDoneTable : public AskedUntilDone {
public:
    void run(const FailingOnce& c) {
        const auto [method, path] = c.set_up(*this);
        // Stops the case if the set-up left nothing on the server, since the later check that it
        // is gone would then pass for no reason.
        ASSERT_TRUE(c.server_holds_it(*this)) << c.name;
        // Set only after the set-up, so that none of its requests can use up the single failure.
        fail_once(method, path);
        c.end(*this);
        poll_until([&] { return desktop->status == c.pending; }, c.name);
        EXPECT_TRUE(c.window_says_over(*this)) << c.name;
        EXPECT_TRUE(c.server_holds_it(*this)) << c.name << ": the refused request ended nothing";
        EXPECT_EQ(answered(method, path), 1u) << c.name << ": not asked again before the pause";
        // The repeat waits on the test's clock, so it cannot go out before this line and the count
        // of 1 above is stable.
        world.clock->advance(first_repair_pause);
        poll_until([&] { return desktop->repairs.empty(); }, c.name);
        EXPECT_EQ(answered(method, path), 2u) << c.name;
        EXPECT_FALSE(c.server_holds_it(*this)) << c.name << ": ended once the request went through";
        EXPECT_TRUE(c.window_says_over(*this)) << c.name;
        // What is said once it is done may wait for a read that follows the ending (a session's row).
        if (c.said_when_done) poll_until([&] { return desktop->status == c.said_when_done; }, c.name);
        EXPECT_EQ(desktop->status, c.said_when_done) << c.name;
    }
};

// The lounge's voice path also serves the join and the list. The failure is tied to DELETE, so
// listed_in_lounge can still ask the server while the leave is being refused.
const FailingOnce leave{
    "the leave", "Asking the server again: leaving the voice channel",
    [](AskedUntilDone& t) {
        t.in_call_in_lounge();
        return std::pair{std::string("DELETE"), rest::paths::voice(t.lounge)};
    },
    [](AskedUntilDone& t) { t.desktop->leave_voice(t.lounge); },
    [](AskedUntilDone& t) { return !t.desktop->calling_in(t.lounge) && !t.own_row_shown(); },
    [](AskedUntilDone& t) { return t.listed_in_lounge(); }, "Left voice channel"};

const FailingOnce session_end{
    "a session's end", "Asking the server again: ending the remote control session",
    [](AskedUntilDone& t) {
        t.control_session = t.requested_control();
        return std::pair{std::string("DELETE"), rest::paths::remote_access(t.control_session)};
    },
    [](AskedUntilDone& t) { t.desktop->control_end_job(t.control_session); },
    [](AskedUntilDone& t) { return !t.desktop->control_host && !t.desktop->control_sender; },
    [](AskedUntilDone& t) { return t.request_status(t.control_session) == "pending"; }, "Remote control session ended"};

// The request that fails goes to the server's path, not to the one session's, yet the proof is
// that single request leaving "pending".
const FailingOnce stop_all{
    "Emergency stop all", "Asking the server again: ending remote control",
    [](AskedUntilDone& t) {
        t.control_session = t.requested_control();
        return std::pair{std::string("DELETE"), rest::paths::server_remote_access(t.server_id)};
    },
    [](AskedUntilDone& t) { t.desktop->control_stop_all_job(t.server_id); },
    [](AskedUntilDone& t) { return !t.desktop->control_host; },
    [](AskedUntilDone& t) { return t.request_status(t.control_session) == "pending"; }, "All remote control stopped"};

const FailingOnce share_end{
    "the share's end", "Asking the server again: ending your screen share",
    [](AskedUntilDone& t) {
        // In the call there, so the share's end is the one request (the server ends a share with its
        // sharer's membership).
        t.in_call_in_lounge();
        (void)t.call<protocol::ScreenShareSession>(rest::Method::post, rest::paths::screen(t.lounge),
                                                   rest::json(protocol::StartScreenShare{t.desktop->share_settings()}));
        t.desktop->start_screen_share(t.lounge);
        return std::pair{std::string("DELETE"), rest::paths::screen(t.lounge)};
    },
    [](AskedUntilDone& t) { t.desktop->stop_screen_share(); },
    [](AskedUntilDone& t) { return !t.desktop->screen_share_worker && !t.desktop->screen_share_channel; },
    [](AskedUntilDone& t) {
        // The call throws when the server has no share to give, so an exception is read as the
        // share being gone.
        try {
            (void)t.call<protocol::ScreenShareSession>(rest::Method::get, rest::paths::screen(t.lounge));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    },
    std::nullopt};

TEST_F(AskedUntilDoneTable, TheLeave) { run(leave); }
TEST_F(AskedUntilDoneTable, ASessionsEnd) { run(session_end); }
TEST_F(AskedUntilDoneTable, EmergencyStopAll) { run(stop_all); }
TEST_F(AskedUntilDoneTable, TheSharesEnd) { run(share_end); }

// A renewal answered after the leave made the membership anew; its drop is refused once, and asked
// again without waiting for anything else of the round.
TEST_F(AskedUntilDone, TheRenewalsDropThatFailsOnceIsAskedAgain) {
    // Joins before any rule is set, so this POST is not the one that gets held.
    in_call_in_lounge();
    const std::string voice = rest::paths::voice(lounge);
    std::ofstream(hold_file) << "held";
    // The hold is logged, so the renewal shows up as "held" before it is answered, and the test
    // can tell when it is on its way.
    faults.push_back({{"method", "POST"}, {"path", voice}, {"hold_path", hold_file.string()}, {"log_hold", true},
                      {"times", 1}, {"entry", faults.size()}});
    // The round's list of channels never answers while this runs: nothing here waits for it.
    std::ofstream(list_hold_file) << "held";
    faults.push_back({{"method", "GET"}, {"path", rest::paths::channels(server_id)},
                      {"hold_path", list_hold_file.string()}, {"entry", faults.size()}});
    server.set_faults(faults);
    desktop->schedule_background_sync();
    desktop->schedule_renewals();
    // The join and the list read are already in the log for this path, so it is the newest entry
    // that has to be the held one.
    poll_until([&] { return !requests_to(voice).empty() && requests_to(voice).back()["status"] == "held"; },
               "the renewal on its way");
    desktop->leave_voice(lounge);
    poll_until([&] { return desktop->status == "Left voice channel"; }, "the leave answered");
    EXPECT_FALSE(listed_in_lounge());

    // Set only once the leave is answered; any earlier, the leave's own DELETE would have taken
    // the failure meant for the drop.
    fail_once("DELETE", voice);
    // Counted before the renewal is let go, so the drop cannot already be included: with one leave
    // answered, the wait below is for 2.
    const std::size_t leaves = answered("DELETE", voice);
    std::filesystem::remove(hold_file);
    poll_until([&] { return answered("DELETE", voice) == leaves + 1; }, "the renewal's drop");
    EXPECT_TRUE(listed_in_lounge()) << "the renewal made the membership anew, and its drop was refused";
    poll_until([&] { return desktop->status == "Asking the server again: leaving the voice channel"; },
               "the drop's failure said");
    EXPECT_FALSE(own_row_shown());
    world.clock->advance(first_repair_pause);
    poll_until([&] { return desktop->repairs.empty(); }, "the drop asked again");
    EXPECT_FALSE(listed_in_lounge());
    // The repeated drop clears the pending line and does not say "Left voice channel" a second
    // time.
    EXPECT_EQ(desktop->status, std::nullopt);
}

}  // namespace
}  // namespace kestrion::gui::testing
