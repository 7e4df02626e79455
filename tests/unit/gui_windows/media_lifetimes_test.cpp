// How long the desktop's calls, shares and remote-control sessions live, with fake workers: a call
// that stops answering ends, a share and a call keep to one channel, a session ended on either side
// ends here, a server gone from the list takes what ran for it, and the close ends what the workers
// held on the server.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "audio/voice_call_status.hpp"
#include "gui/desktop/frame_steps.hpp"
#include "unit/gui_windows/window_fixture.hpp"

namespace kestrion::gui {
namespace {

const Uuid crew = *Uuid::parse("00000000-0000-4000-8000-0000000000a1");
const Uuid lounge = *Uuid::parse("00000000-0000-4000-8000-0000000000c1");
const Uuid stage_room = *Uuid::parse("00000000-0000-4000-8000-0000000000c2");
const Uuid session = *Uuid::parse("00000000-0000-4000-8000-00000000000a");

class MediaLifetimes : public WindowActions {
protected:
    // A call in `channel` whose worker writes its status to a file of the runtime folder.
    Child call_in(Desktop& desktop, const Uuid& channel) {
        Child worker;
        testing::place_call(desktop, channel, worker.handle(), runtime_dir() / "call.state", status_file());
        desktop.own_call->joined = true;
        return worker;
    }
    std::filesystem::path status_file() const { return runtime_dir() / "call.status"; }
    void beat(audio::VoiceCallStage stage, std::uint64_t count) const {
        audio::write_voice_call_status(status_file(), {stage, count});
    }
    void advance(std::chrono::steady_clock::duration by) const { world.clock->advance(by); }

    Child share_in(Desktop& desktop, const Uuid& channel) const {
        Child worker;
        desktop.screen_share_worker = worker.handle();
        desktop.screen_share_channel = channel;
        desktop.screen_share_server = crew;
        return worker;
    }
};

TEST_F(MediaLifetimes, TheCallShowsWhatItsWorkerReports) {
    Desktop desktop = make_desktop();
    const Child worker = call_in(desktop, lounge);
    EXPECT_EQ(desktop.own_call->beat.stage(), audio::VoiceCallStage::starting);
    for (const auto stage : {audio::VoiceCallStage::connecting, audio::VoiceCallStage::connected,
                             audio::VoiceCallStage::reconnecting, audio::VoiceCallStage::connected}) {
        const auto before = desktop.own_call->beat.stage();
        beat(stage, static_cast<std::uint64_t>(stage) + 1);
        advance(worker_status_read_period);
        supervise_voice_worker(desktop);
        EXPECT_EQ(desktop.own_call->beat.stage(), before) << "the file is read off the frame";
        ASSERT_TRUE(testing::call_files_written(desktop));
        supervise_voice_worker(desktop);
        EXPECT_EQ(desktop.own_call->beat.stage(), stage) << "and what it read is taken by the next frame";
    }
    // Read once a second, not every frame.
    beat(audio::VoiceCallStage::connecting, 9);
    testing::supervise_reading_status(desktop);
    EXPECT_EQ(desktop.own_call->beat.stage(), audio::VoiceCallStage::connected);
}

// A worker whose beat stops (a stopped or stuck process) is ended: its membership is no longer renewed
// and is left on the server, and the window says why. One that beats on is kept, whatever its stage.
TEST_F(MediaLifetimes, AWorkerThatStopsAnsweringEndsItsCall) {
    Desktop desktop = make_desktop();
    const Child worker = call_in(desktop, lounge);
    for (std::uint64_t count = 1; count <= 60; ++count) {
        beat(audio::VoiceCallStage::reconnecting, count);
        advance(worker_status_read_period);
        testing::supervise_reading_status(desktop);
    }
    ASSERT_TRUE(desktop.calling_in(lounge)) << "a minute of beats while reconnecting";
    EXPECT_EQ(desktop.renewable_voice_membership(), lounge);

    advance(worker_silence_limit - worker_status_read_period);
    testing::supervise_reading_status(desktop);
    EXPECT_TRUE(desktop.calling_in(lounge)) << "silent, but not yet for longer than the limit";
    EXPECT_EQ(desktop.renewable_voice_membership(), lounge);
    advance(worker_status_read_period + std::chrono::milliseconds(1));
    EXPECT_FALSE(desktop.renewable_voice_membership()) << "the sync renews no silent worker's membership";
    testing::supervise_reading_status(desktop);
    EXPECT_FALSE(desktop.own_call);
    EXPECT_TRUE(worker.record->killed);
    EXPECT_EQ(desktop.status, "Voice stopped: the voice worker stopped answering");
    EXPECT_EQ(desktop.voice_stop_note, desktop.status);
    EXPECT_EQ(desktop.pending_jobs, 1u) << "the membership is left";
    ASSERT_TRUE(testing::call_files_written(desktop));
    EXPECT_FALSE(std::filesystem::exists(status_file()));
}

// A status file the worker cannot replace (a directory in its place) leaves the report to its output:
// the call is watched the same way, kept while it beats and ended once it is silent.
TEST_F(MediaLifetimes, AWorkerReportingOnItsOutputIsWatchedTheSame) {
    Desktop desktop = make_desktop();
    std::filesystem::create_directories(status_file() / "in the way");
    const Child worker = call_in(desktop, lounge);
    for (std::uint64_t count = 1; count <= 60; ++count) {
        worker.record->reported_status = audio::VoiceCallStatus{audio::VoiceCallStage::connected, count};
        advance(worker_status_read_period);
        testing::supervise_reading_status(desktop);
    }
    ASSERT_TRUE(desktop.calling_in(lounge)) << "a minute of beats on the output";
    EXPECT_EQ(desktop.own_call->beat.stage(), audio::VoiceCallStage::connected);
    EXPECT_EQ(desktop.renewable_voice_membership(), lounge);
    advance(worker_silence_limit + worker_status_read_period);
    testing::supervise_reading_status(desktop);
    EXPECT_FALSE(desktop.own_call);
    EXPECT_EQ(desktop.status, "Voice stopped: the voice worker stopped answering");
}

TEST_F(MediaLifetimes, AWorkerThatNeverReportsCountsFromItsStart) {
    Desktop desktop = make_desktop();
    const Child worker = call_in(desktop, lounge);
    advance(worker_silence_limit);
    testing::supervise_reading_status(desktop);
    EXPECT_TRUE(desktop.own_call);
    advance(worker_status_read_period);
    testing::supervise_reading_status(desktop);
    EXPECT_FALSE(desktop.own_call);
}

// A share holds a membership of its own in its channel: there it would make the channel's key wait on
// a voice worker that is elsewhere. So the share goes where the call goes, and ends with it.
TEST_F(MediaLifetimes, AShareAndACallKeepToOneChannel) {
    {
        Desktop desktop = make_desktop();
        desktop.selected_server = crew;
        const Child share = share_in(desktop, stage_room);
        desktop.join_voice(lounge);
        ASSERT_TRUE(kestrion::testing::call_worker_started(desktop));
        EXPECT_TRUE(share.record->killed) << "joining voice elsewhere ends the share";
        EXPECT_FALSE(desktop.screen_share_worker);
        EXPECT_EQ(desktop.screen_stop_note, "Screen sharing stopped: you joined voice in another channel");
        EXPECT_TRUE(desktop.calling_in(lounge));
        EXPECT_EQ(desktop.pending_jobs, 2u) << "the share's ending and the join";
    }
    {
        // The share's membership is that channel's first and its worker keeps the keys: it hands them
        // to the call by ending, and comes back once the call's worker runs.
        Desktop desktop = make_desktop();
        desktop.selected_server = crew;
        const Child share = share_in(desktop, lounge);
        desktop.join_voice(lounge);
        ASSERT_TRUE(kestrion::testing::call_worker_started(desktop));
        EXPECT_TRUE(share.record->killed) << "the share without a call stops for the call";
        EXPECT_TRUE(desktop.calling_in(lounge));
        EXPECT_EQ(desktop.status, "Screen sharing restarts once your call has joined");
        const std::size_t spawned = world.spawner->spawned.size();
        desktop.supervise_screen_share();
        EXPECT_EQ(world.spawner->spawned.size(), spawned) << "not before the call's worker runs";
        audio::write_voice_call_status(desktop.own_call->status_file, {audio::VoiceCallStage::connecting, 1});
        advance(worker_status_read_period);
        testing::supervise_reading_status(desktop);
        desktop.supervise_screen_share();
        ASSERT_TRUE(desktop.screen_share_worker);
        EXPECT_EQ(world.spawner->spawned.size(), spawned + 1);
        EXPECT_EQ(desktop.screen_share_channel, lounge);
        EXPECT_EQ(desktop.screen_share_server, crew);
        EXPECT_EQ(desktop.status, "Screen sharing started again in your call");
        desktop.supervise_screen_share();
        EXPECT_EQ(world.spawner->spawned.size(), spawned + 1) << "once";
    }
    {
        Desktop desktop = make_desktop();
        desktop.selected_server = crew;
        const Child share = share_in(desktop, lounge);
        desktop.join_voice(lounge);
        ASSERT_TRUE(kestrion::testing::call_worker_started(desktop));
        desktop.leave_voice(lounge);
        const std::size_t spawned = world.spawner->spawned.size();
        desktop.supervise_screen_share();
        EXPECT_EQ(world.spawner->spawned.size(), spawned) << "a call left before it ran brings no share back";
        EXPECT_FALSE(desktop.share_resumes_in);
    }
    {
        Desktop desktop = make_desktop();
        const Child call = call_in(desktop, lounge);
        const std::size_t started = world.spawner->spawned.size();
        EXPECT_FALSE(desktop.share_allowed_in(stage_room));
        desktop.start_screen_share(stage_room);
        EXPECT_EQ(desktop.status, "Could not start sharing: your voice call is in another channel");
        EXPECT_EQ(world.spawner->spawned.size(), started);
        EXPECT_TRUE(desktop.share_allowed_in(lounge));
    }
    for (const bool left_by_user : {true, false}) {
        Desktop desktop = make_desktop();
        const Child call = call_in(desktop, lounge);
        const Child share = share_in(desktop, lounge);
        if (left_by_user) {
            desktop.leave_voice(lounge);
        } else {
            call.exit();
            supervise_voice_worker(desktop);
        }
        EXPECT_TRUE(share.record->killed) << left_by_user;
        EXPECT_FALSE(desktop.screen_share_worker) << left_by_user;
        EXPECT_EQ(desktop.pending_jobs, 2u) << left_by_user << ": the share's ending, then the membership's";
    }
}

struct SessionEnd {
    const char* name;
    std::function<void(Desktop&)> learn;   // how the desktop hears that the session is over
};

// However this desktop learns that a session is over, the workers that serve it stop and the window
// says so; the sender lets go of what it held first.
TEST_F(MediaLifetimes, ASessionOverOnEitherSideStopsItsWorkersHere) {
    protocol::RemoteAccessRequest ended;
    ended.id = session;
    ended.status = "ended";
    const SessionEnd ends[] = {
        {"the check finds it ended", [&](Desktop& d) { d.apply(ResultData::ControlSessions{{{session, ended}}}); }},
        {"the check finds it gone", [&](Desktop& d) { d.apply(ResultData::ControlSessions{{{session, std::nullopt}}}); }},
        {"a new list shows it ended", [&](Desktop& d) { d.apply(ResultData::RemoteAccessRequests{{ended}, crew}); }},
        {"the renewals show it ended",
         [&](Desktop& d) {
             SyncBundle bundle;
             bundle.server = crew;
             bundle.remote_access_requests = std::vector{ended};
             d.apply(ResultData::BackgroundSync{bundle});
         }},
        {"the user ended it here", [&](Desktop& d) { d.control_end_job(session); }},
    };
    for (const auto& end : ends) {
        Desktop desktop = make_desktop();
        desktop.selected_server = crew;
        const Child host, sender, video;
        desktop.control_host = ControlHost{session, host.handle(), crew};
        desktop.control_sender = ControlSender{sender.handle(), session, {true, false, false}, crew};
        desktop.direct_video = DirectVideo{video.handle(), session, false, crew};
        desktop.held_inputs.note_sent(remote_input::event::Key{remote_input::Key::letter(0), true});
        end.learn(desktop);
        EXPECT_FALSE(desktop.control_host) << end.name;
        EXPECT_FALSE(desktop.control_sender) << end.name;
        EXPECT_FALSE(desktop.direct_video) << end.name;
        EXPECT_TRUE(desktop.held_inputs.empty()) << end.name;
        EXPECT_NE(sender.record->stdin_text.find("key:a:up"), std::string::npos) << end.name;
        EXPECT_TRUE(desktop.control_stop_note) << end.name;
    }

    Desktop desktop = make_desktop();
    const Child sender;
    desktop.control_sender = ControlSender{sender.handle(), session, {true, false, false}, crew};
    protocol::RemoteAccessRequest accepted = ended;
    accepted.status = "accepted";
    desktop.apply(ResultData::ControlSessions{{{session, accepted}}});
    EXPECT_TRUE(desktop.control_sender) << "an accepted session goes on";
}

// While a worker runs, its request is read again every second, one check at a time.
TEST_F(MediaLifetimes, RunningSessionsAreCheckedEverySecond) {
    Desktop desktop = make_desktop();
    desktop.supervise_control_workers();
    EXPECT_EQ(desktop.pending_jobs, 0u) << "nothing runs, nothing is asked";
    const Child sender;
    desktop.control_sender = ControlSender{sender.handle(), session, {true, false, false}, crew};
    advance(std::chrono::seconds(1));
    desktop.supervise_control_workers();
    EXPECT_EQ(desktop.pending_jobs, 1u);
    desktop.supervise_control_workers();
    EXPECT_EQ(desktop.pending_jobs, 1u) << "not again while it runs";
}

// The next check does not wait for something else to wake the frame: an idle controller's window
// learns of a session ended on the other side as soon as a busy one.
TEST_F(MediaLifetimes, TheNextSessionCheckWakesTheFrame) {
    Desktop desktop = make_desktop();
    const Child sender;
    desktop.control_sender = ControlSender{sender.handle(), session, {true, false, false}, crew};
    desktop.last_session_check = world.clock->now();
    advance(std::chrono::milliseconds(400));
    world.gui->clear();
    desktop.supervise_control_workers();
    EXPECT_EQ(desktop.pending_jobs, 0u) << "not due yet";
    EXPECT_EQ(world.gui->delayed_repaints(), std::vector{std::chrono::milliseconds(600)});
}

// A worker that ended by itself often did so because its session ended: its request is asked about once
// more, and the window says so when it has.
TEST_F(MediaLifetimes, AWorkerThatEndedItselfHasItsSessionAskedAboutOnce) {
    Desktop desktop = make_desktop();
    protocol::RemoteAccessRequest listed;
    listed.id = session;
    listed.status = "accepted";
    desktop.control_requests = {listed};
    const Child host;
    desktop.control_host = ControlHost{session, host.handle(), crew};
    host.exit();
    advance(std::chrono::seconds(2));
    desktop.supervise_control_workers();
    EXPECT_FALSE(desktop.control_host);
    EXPECT_EQ(desktop.status, "Remote control host stopped");
    EXPECT_EQ(desktop.pending_jobs, 3u) << "its input let go, its session ended on the server and asked about";
    listed.status = "ended";
    desktop.apply(ResultData::ControlSessions{{{session, listed}}});
    EXPECT_EQ(desktop.control_requests.at(0).status, "ended");
    EXPECT_EQ(desktop.status, "Remote control stopped: the session has ended");
    EXPECT_EQ(desktop.control_stop_note, desktop.status);

    advance(std::chrono::seconds(2));
    desktop.supervise_control_workers();
    EXPECT_EQ(desktop.pending_jobs, 3u) << "once only";
}

// A worker that ends by itself did none of its stop's clean-up: the host's input is let go on this
// display and the session is ended on the server (what the other side's check then finds), however the
// worker went. A game stream that ends leaves the session to go on.
TEST_F(MediaLifetimes, AControlWorkerThatDiesIsCleanedUpAfter) {
    struct Case {
        const char* name;
        std::function<Child(Desktop&)> run;
        int releases;
        std::size_t jobs;   // besides the check of its request
    };
    const Case cases[] = {
        {"the host's input worker",
         [](Desktop& d) {
             Child host;
             d.control_host = ControlHost{session, host.handle(), crew};
             return host;
         },
         1, 2},
        {"the controller's sender",
         [](Desktop& d) {
             Child sender;
             d.control_sender = ControlSender{sender.handle(), session, {true, false, false}, crew};
             return sender;
         },
         0, 1},
        {"the game stream",
         [](Desktop& d) {
             Child video;
             d.direct_video = DirectVideo{video.handle(), session, false, crew};
             return video;
         },
         0, 0},
    };
    for (const auto& c : cases) {
        world.input_releases->store(0);
        Desktop desktop = make_desktop();
        const Child worker = c.run(desktop);
        worker.exit();
        desktop.supervise_control_workers();
        EXPECT_EQ(desktop.pending_jobs, c.jobs + 1) << c.name;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);   // ends a hung test only
        while (world.input_releases->load() < c.releases && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::yield();
        }
        desktop.close_jobs();
        EXPECT_EQ(world.input_releases->load(), c.releases) << c.name;
    }
}

// The stop gives the host's input worker its grace to let go of what it injected; one stuck past it is
// killed, and the desktop lets go of everything on its display instead.
TEST_F(MediaLifetimes, AHostKilledByItsStopLeavesNothingHeld) {
    struct Case {
        const char* name;
        bool stuck;
        int releases;
    };
    const Case cases[] = {{"a host that ends on its stop", false, 0}, {"a host stuck past its grace", true, 1}};
    for (const auto& c : cases) {
        world.input_releases->store(0);
        Desktop desktop = make_desktop();
        Child host;
        host.record->ignores_terminate = c.stuck;
        desktop.control_host = ControlHost{session, host.handle(), crew};
        desktop.stop_control_host();
        EXPECT_FALSE(desktop.control_host) << c.name;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);   // ends a hung test only
        while (world.input_releases->load() < c.releases && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::yield();
        }
        desktop.close_jobs();
        EXPECT_EQ(world.input_releases->load(), c.releases) << c.name;
    }
}

TEST_F(MediaLifetimes, AServerGoneFromTheListTakesWhatRanForIt) {
    Desktop desktop = make_desktop();
    desktop.selected_server = crew;
    desktop.servers = {protocol::ServerSummary{crew, "Crew", "owner", "Me"}};
    const Child call = call_in(desktop, lounge);
    desktop.own_call->server = crew;
    const Child share = share_in(desktop, lounge);
    const Child sender;
    desktop.control_sender = ControlSender{sender.handle(), session, {true, false, false}, crew};
    desktop.voice_window_open = desktop.screen_window_open = desktop.control_window_open = true;
    desktop.voice_server = desktop.screen_server = crew;

    desktop.apply(ResultData::Servers{{protocol::ServerSummary{crew, "Crew", "owner", "Me"}}});
    EXPECT_TRUE(desktop.own_call) << "still listed: nothing changes";

    desktop.apply(ResultData::LiveServers{{}});
    EXPECT_FALSE(desktop.own_call);
    EXPECT_TRUE(call.record->killed);
    EXPECT_TRUE(share.record->killed);
    EXPECT_FALSE(desktop.control_sender);
    EXPECT_FALSE(desktop.voice_window_open);
    EXPECT_FALSE(desktop.screen_window_open);
    EXPECT_FALSE(desktop.control_window_open);
    EXPECT_EQ(desktop.status, "Voice stopped: Crew is no longer in your server list");
}

TEST_F(MediaLifetimes, AWindowOfAServerGoneClosesWithAWord) {
    Desktop desktop = make_desktop();
    desktop.servers = {protocol::ServerSummary{crew, "Crew", "owner", "Me"}};
    desktop.voice_window_open = true;
    desktop.voice_server = crew;
    desktop.apply(ResultData::Servers{{}});
    EXPECT_FALSE(desktop.voice_window_open);
    EXPECT_EQ(desktop.status, "Crew is no longer in your server list");
}

// The close stops every worker and ends on the server what they held: the call's membership, the
// share with the membership it made, and each remote-control session once.
TEST_F(MediaLifetimes, TheCloseEndsWhatTheWorkersHeld) {
    Desktop desktop = make_desktop();
    const Child call = call_in(desktop, lounge);
    const Child share = share_in(desktop, stage_room);
    const Child host, video;
    desktop.control_host = ControlHost{session, host.handle(), crew};
    desktop.direct_video = DirectVideo{video.handle(), session, true, crew};
    std::set<std::string> paths;
    for (const ServerEnding& ending : desktop.stop_workers_for_close()) {
        for (const auto& path : ending.paths) EXPECT_TRUE(paths.insert(path).second) << path << " twice";
    }
    EXPECT_EQ(paths, (std::set<std::string>{"/api/v1/channels/" + lounge.to_string() + "/voice",
                                            "/api/v1/channels/" + stage_room.to_string() + "/screen",
                                            "/api/v1/channels/" + stage_room.to_string() + "/voice",
                                            "/api/v1/remote-access/" + session.to_string()}));
    for (const Child* worker : {&call, &share, &host, &video}) {
        EXPECT_TRUE(worker->record->killed || worker->record->terminated_with);
    }
}

}  // namespace
}  // namespace kestrion::gui
