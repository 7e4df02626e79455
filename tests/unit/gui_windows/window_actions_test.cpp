// The windows' actions on the desktop state, with fake processes: the Add a server submit, the worker
// supervision of the workers and what their ends say, stopping a share and the soundboard.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "gui/desktop/frame_steps.hpp"
#include "gui/desktop/settings_files.hpp"
#include "unit/gui_windows/window_fixture.hpp"

namespace kestrion::gui {
namespace {

// Readiness asks for something besides white space in both the code and the name. Each failing
// case spoils one field and leaves the other good, so a failure points at the field whose check
// broke. No mode is chosen, so this is the answer for the mode a fresh desktop has.
TEST_F(WindowActions, AddServerFormNeedsBothFieldsBeyondWhiteSpace) {
    Desktop desktop = make_desktop();
    const std::pair<const char*, const char*> cases[] = {
        {"", "Me"}, {"code", ""}, {"  \t", "Me"}, {"code", " \xE3\x80\x80 "},   // U+3000 is white space too
    };
    for (const auto& [first, name] : cases) {
        desktop.join_invite = first;
        desktop.display_name = name;
        EXPECT_FALSE(desktop.add_server_form_ready()) << first << "|" << name;
    }
    // White space around real text must not make the form unready: " code " and " Me " both count
    // as filled in.
    desktop.join_invite = " code ";
    desktop.display_name = " Me ";
    EXPECT_TRUE(desktop.add_server_form_ready());
}

// The display name is written on the settings thread; its outcome comes as a result.
void stored(Desktop& desktop) {
    // Waits up to a minute for the settings thread. A fatal assertion returns only from the
    // function it stands in, so a timeout here ends this helper and the calling test still goes
    // on.
    ASSERT_TRUE(desktop.settings_writes.writer->finish(std::chrono::seconds(60)));
    // The outcome waits as a result until a poll takes it. The submit goes on to its request, or
    // gives up, only from here, so tests call this before they look at pending_jobs.
    desktop.poll();
}

// The window stays while the server answers (here nothing answers: the request fails), and keeps what
// was typed.
TEST_F(WindowActions, SubmitStoresTheTrimmedNameAndKeepsTheWindowUntilTheServerTakesIt) {
    Desktop desktop = make_desktop();
    desktop.add_server_mode = "create";
    desktop.new_server_name = "  Lab  ";
    desktop.display_name = "\t Olga \n";
    desktop.submit_add_server();
    EXPECT_TRUE(desktop.form_on_its_way(Form::add_server)) << "from the click on, while the name is stored";
    // A second click while the first submit is on its way must change nothing. The single pending
    // job expected below would be two if this one were sent as well.
    desktop.submit_add_server();
    stored(desktop);
    EXPECT_EQ(desktop.add_server_mode, "create");
    EXPECT_TRUE(desktop.form_on_its_way(Form::add_server));
    // The stored name is the typed "\t Olga \n" without the white space at its ends.
    EXPECT_EQ(load_display_name(), "Olga");
    EXPECT_EQ(desktop.pending_jobs, 1u);
    // The field keeps its two spaces on either side: the typed text has to survive in case the
    // request fails and the user tries again.
    EXPECT_EQ(desktop.new_server_name, "  Lab  ");
    EXPECT_EQ(desktop.join_invite, "") << "a join starts from a field of its own";
}

// "Cancel" while the server has the request: whatever answer comes, the status line says what became of
// it, and a server the request made the user a member or owner of is left or deleted again, unless the
// user was a member already.
TEST_F(WindowActions, CancelCallsOffAJoinOrACreateOnItsWay) {
    // The same id serves as the server named in the answer and, in the "member already" case, as
    // the one known before the request. That match is what decides against leaving it.
    const Uuid made = *Uuid::parse("00000000-0000-4000-8000-0000000000aa");
    struct Case {
        const char* mode;
        bool answered;        // the server made it (or refused it)
        bool member_already;
        const char* calling_off;
        const char* then;
        bool undone;
    };
    const Case cases[] = {
        {"join", true, false, "Calling off the join…", "Join called off: leaving the server again…", true},
        {"join", false, false, "Calling off the join…", "Join called off: you did not join the server", false},
        {"join", true, true, "Calling off the join…", "Join called off: you were a member of that server already", false},
        {"create", true, false, "Calling off the new server…", "New server called off: deleting it again…", true},
        {"create", false, false, "Calling off the new server…", "New server called off: no server was created", false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(entry.mode) + (entry.answered ? " made" : " refused"));
        Desktop desktop = make_desktop();
        desktop.add_server_mode = entry.mode;
        // The request is put in place by hand, so no job runs and the test itself picks the moment
        // and the kind of the answer.
        FormRequest request{.on_its_way = true, .sent = entry.mode};
        // The servers the user belonged to when the request went out. With the joined one among
        // them, calling off must not leave it, or the user would lose a membership that the join
        // did not make.
        if (entry.member_already) request.servers_before = {made};
        desktop.form_requests[Form::add_server] = request;
        desktop.cancel_add_server();
        // Cancelling closes the window at once, while the request still counts as unanswered; the
        // status line alone carries the rest of the story.
        EXPECT_FALSE(desktop.add_server_mode);
        EXPECT_EQ(desktop.status, entry.calling_off);
        if (entry.answered) {
            ResultData answer = ResultData::Notice{.text = "Joined server", .made_server = made};
            // The answer names the form it belongs to, which ties it to the request that was
            // called off.
            answer.form = Form::add_server;
            desktop.result_sender.send(std::move(answer));
        } else {
            desktop.result_sender.send(JobError{.chain = {"invite not found"}, .form = Form::add_server});
        }
        // No job was started for this answer, so the count is set as if one were running.
        desktop.pending_jobs = 1;
        desktop.poll();
        EXPECT_EQ(desktop.status, entry.then);
        EXPECT_FALSE(desktop.form_on_its_way(Form::add_server));
        EXPECT_EQ(desktop.form_failure(Form::add_server), nullptr) << "the form was closed: nothing to say there";
        // One ending is kept where a server has to be left or deleted again, and none after a
        // refusal or for a member of old.
        EXPECT_EQ(desktop.pending_endings.size(), entry.undone ? 1u : 0u);
        if (entry.undone) {
            // Join and create expect the same path here. Only the path is compared, so this does
            // not show whether the server is left or deleted.
            EXPECT_EQ(desktop.pending_endings.begin()->second.ending.paths,
                      std::vector<std::string>{"/api/v1/servers/" + made.to_string()});
        }
    }
}

// A join that went through leaves the next one an empty field, and Create's stays its own.
TEST_F(WindowActions, EachModeStartsFromItsOwnField) {
    Desktop desktop = make_desktop();
    desktop.add_server_mode = "join";
    desktop.join_invite = "uGvO9r48code";
    desktop.form_requests[Form::add_server] = FormRequest{.on_its_way = true, .sent = "join"};
    // This request was not called off, so the answer closes the window and empties the invite
    // field, where a cancelled one would start an undoing.
    ResultData answer = ResultData::Notice{.text = "Joined server", .made_server = Uuid{}};
    answer.form = Form::add_server;
    desktop.result_sender.send(std::move(answer));
    desktop.poll();
    EXPECT_FALSE(desktop.add_server_mode);
    EXPECT_EQ(desktop.join_invite, "");
    desktop.add_server_mode = "create";
    EXPECT_EQ(desktop.add_server_field(), "");
    // The field comes back as a reference to the text of the current mode, so in "create" this
    // writes new_server_name and leaves join_invite alone.
    desktop.add_server_field() = "Ghost Town";
    EXPECT_EQ(desktop.new_server_name, "Ghost Town");
    EXPECT_EQ(desktop.join_invite, "");
}

// Storing the name comes before the request. When it fails, the join must not go out, the window
// stays open with its mode, and the form is free to be sent again.
TEST_F(WindowActions, SubmitThatCannotStoreTheNameSendsNothing) {
    // The settings folder's place is taken by a file, so the name cannot be stored.
    std::filesystem::create_directories(home.config_home() / "Kestrion");
    // The temporary stream closes at the end of this statement, so the file is already in place
    // when the desktop is made.
    std::ofstream(home.config_home() / "Kestrion" / "Kestrion") << "in the way";
    Desktop desktop = make_desktop();
    desktop.add_server_mode = "join";
    desktop.join_invite = "code";
    desktop.display_name = "Me";
    // The unsent messages' first look fails too: its word comes first.
    while (!desktop.unsent.restored || desktop.unsent.keeper->busy()) desktop.poll();
    // One more poll after the keeper falls idle takes a result it may have queued last, so that it
    // cannot arrive later and cover the word the submit brings.
    desktop.poll();
    desktop.submit_add_server();
    stored(desktop);
    EXPECT_EQ(desktop.add_server_mode, "join");
    EXPECT_FALSE(desktop.form_on_its_way(Form::add_server)) << "it can be sent again";
    EXPECT_EQ(desktop.pending_jobs, 0u);
    ASSERT_TRUE(desktop.status.has_value());
    // The exact text is not pinned: a word must be there, and it must not begin with "Could not".
    EXPECT_FALSE(desktop.status->starts_with("Could not"));
}

// Supervision takes out the viewers whose process has ended and keeps the others in their order. A
// viewer whose state cannot be read counts as still there, since dropping it could lose a player
// that is running.
TEST_F(WindowActions, ScreenWindowPrunesEndedViewersInOrder) {
    const Uuid channel = *Uuid::parse("00000000-0000-4000-8000-0000000000c1");
    Desktop desktop = make_desktop();
    // Each child shares its record with the worker made by handle(), so the test can end the
    // process and see what the desktop did to it after giving the worker away.
    const Child first, second, third;
    desktop.screen_viewers.push_back({first.handle(), {channel}});
    // Placed second on purpose: when the first viewer goes, this one has to move from index 1 to
    // index 0.
    desktop.screen_viewers.push_back({std::make_unique<UnreadableChild>(), {channel}});
    desktop.screen_viewers.push_back({second.handle(), {channel}});
    desktop.screen_viewers.push_back({third.handle(), {channel}});

    desktop.supervise_screen_workers();
    EXPECT_EQ(desktop.screen_viewers.size(), 4u);

    // The first and the last of four end in the same pass, which leaves two. Removing while
    // walking the list must not skip the neighbour of a removed viewer.
    first.exit();
    third.exit();
    desktop.status = "before";
    desktop.supervise_screen_workers();
    EXPECT_EQ(desktop.status, "before");   // viewers whose players were closed have nothing to report
    ASSERT_EQ(desktop.screen_viewers.size(), 2u);
    EXPECT_EQ(desktop.screen_viewers[0].worker->id(), 7);   // the unreadable one stays, in its place
    // Waiting for a viewer that still runs would hold up the window until its player closed.
    EXPECT_FALSE(second.record->waited);

    // One whose stream ended has its share followed (share_following_test.cpp), without a word yet.
    second.record->reported_stream_end = true;
    second.exit();
    desktop.supervise_screen_workers();
    EXPECT_EQ(desktop.status, "before");
    // The one left is the unreadable viewer.
    EXPECT_EQ(desktop.screen_viewers.size(), 1u);
    ASSERT_EQ(desktop.followed_shares.size(), 1u);
    EXPECT_EQ(desktop.followed_shares[0].share.channel, channel);
}

// A share that ended on its own, or was stopped, ends what it held on the server: its share and, unless
// the user's call is in its channel, the membership it made there.
TEST_F(WindowActions, AnEndedShareEndsItsShareAndItsMembershipOnTheServer) {
    const Uuid channel = *Uuid::parse("00000000-0000-4000-8000-0000000000c1");
    for (const bool call_there : {false, true}) {
        Desktop desktop = make_desktop();
        const Child share;
        // The call is placed without a worker, as only its channel matters for who owns the
        // membership.
        if (call_there) testing::place_call(desktop, channel, nullptr);
        desktop.screen_share_worker = share.handle();
        desktop.screen_share_channel = channel;
        // The first pass runs while the share is alive and must leave the worker in place; the
        // second, after the exit, clears both the worker and its channel.
        supervise_screen_share_worker(desktop);
        EXPECT_TRUE(desktop.screen_share_worker) << "still running";
        share.exit();
        supervise_screen_share_worker(desktop);
        EXPECT_FALSE(desktop.screen_share_worker);
        EXPECT_FALSE(desktop.screen_share_channel);
        // The child left no error message, so the fixed text that points to the log is used. The
        // window's note repeats the status word for word.
        EXPECT_EQ(desktop.status, "Screen sharing stopped. Open Settings \u2192 Debug log for details.");
        EXPECT_EQ(desktop.screen_stop_note, desktop.status);
        // The count is 1 with the call and without it, so it shows that a job was started, not
        // which endings that job holds.
        EXPECT_EQ(desktop.pending_jobs, 1u) << "one job ends the share, then the membership when it is the share's";
        EXPECT_EQ(desktop.calling_in(channel), call_there) << "a call there goes on";
    }
}

// Stopping is the user's own act, so the word is the plain "Screen sharing stopped", without the
// pointer to the log that a share ending by itself gets.
TEST_F(WindowActions, StopSharingKillsWaitsAndReportsEvenWhenAlreadyEnded) {
    Desktop desktop = make_desktop();
    const Child share;
    desktop.screen_share_worker = share.handle();
    desktop.stop_screen_share();
    EXPECT_TRUE(share.record->killed);
    // The kill is followed by a wait, so the process has been collected before its worker is let
    // go.
    EXPECT_TRUE(share.record->waited);
    EXPECT_FALSE(desktop.screen_share_worker);
    EXPECT_EQ(desktop.status, "Screen sharing stopped");

    // Cleared so that the second stop, which finds no worker, has to set the word anew instead of
    // passing on the old one.
    desktop.status.reset();
    desktop.stop_screen_share();
    EXPECT_EQ(desktop.status, "Screen sharing stopped");
}

// Each worker serves a session of its own here: one that ends by itself ends its session, and with it
// whatever else served that session.
TEST_F(WindowActions, ControlWindowReportsEndedWorkersLastMessageWins) {
    const Uuid hosted = *Uuid::parse("00000000-0000-4000-8000-00000000000a");
    const Uuid controlled = *Uuid::parse("00000000-0000-4000-8000-00000000000b");
    const Uuid streamed = *Uuid::parse("00000000-0000-4000-8000-00000000000c");
    struct Case {
        bool host_ends, sender_ends, video_ends;
        std::optional<std::string> status;
    };
    // Workers are reported in the order host, sender, video, and each word replaces the one
    // before. With host and sender ended the line shows the sender's word; with all three it shows
    // the video's.
    const Case cases[] = {
        {false, false, false, std::nullopt},
        {true, false, false, "Remote control host stopped"},
        {false, true, false, "Direct control connection stopped"},
        {false, false, true, "Direct game stream stopped"},
        {true, true, false, "Direct control connection stopped"},
        {true, true, true, "Direct game stream stopped"},
    };
    for (const auto& c : cases) {
        Desktop desktop = make_desktop();
        const Child host, sender, video;
        desktop.control_host = ControlHost{hosted, host.handle()};
        desktop.control_sender = ControlSender{sender.handle(), controlled, {true, false, false}};
        desktop.direct_video = DirectVideo{video.handle(), streamed, true};
        if (c.host_ends) host.exit();
        if (c.sender_ends) sender.exit();
        if (c.video_ends) video.exit();
        desktop.supervise_control_workers();
        EXPECT_EQ(desktop.status, c.status);
        // A worker goes only when its own process ended. The sessions differ, so the end of one
        // must leave the other two in place.
        EXPECT_EQ(desktop.control_host.has_value(), !c.host_ends);
        EXPECT_EQ(desktop.control_sender.has_value(), !c.sender_ends);
        EXPECT_EQ(desktop.direct_video.has_value(), !c.video_ends);
    }

    Desktop desktop = make_desktop();
    // A host whose state cannot be read is neither dropped nor reported: not knowing is not the
    // same as having ended.
    desktop.control_host = ControlHost{hosted, std::make_unique<UnreadableChild>()};
    desktop.supervise_control_workers();
    EXPECT_TRUE(desktop.control_host.has_value());
    EXPECT_FALSE(desktop.status.has_value());
}

// The status a direct game stream's start puts on the line is true only until its media flows; a later
// word stands, and a worker that ends still says so.
TEST_F(WindowActions, DirectGameStreamStopsConnectingOnceItsMediaFlows) {
    const Uuid streamed = *Uuid::parse("00000000-0000-4000-8000-00000000000c");
    const std::string peer = "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP";
    constexpr const char* later_word = "Remote access request sent";
    struct Case {
        const char* name;
        bool hosting;
        bool flows;
        bool said_since;   // something else went on the line before the media flowed
        bool ends;
        std::optional<std::string> status;
    };
    // Flowing media clears the line only while it still holds the connecting text: "host, flowing"
    // ends with no status, while "host, a later word" keeps what was said since. In "host, ended"
    // the media flowed too, and the stop is still reported.
    const Case cases[] = {
        {"host, not yet", true, false, false, false, "Connecting direct game stream to viewer"},
        {"host, flowing", true, true, false, false, std::nullopt},
        {"host, a later word", true, true, true, false, later_word},
        {"host, ended", true, true, false, true, "Direct game stream stopped"},
        {"viewer, not yet", false, false, false, false, "Waiting for direct game stream on 127.0.0.1:7001"},
        {"viewer, flowing", false, true, false, false, std::nullopt},
        {"viewer, a later word", false, true, true, false, later_word},
    };
    for (const auto& c : cases) {
        Desktop desktop = make_desktop();
        desktop.share_system_audio = false;
        // The viewer's waiting text quotes this address; the host's text does not use it.
        desktop.direct_video_address = "127.0.0.1:7001";
        if (c.hosting) {
            desktop.start_p2p_video_host(streamed, peer);
        } else {
            desktop.start_p2p_video_viewer(streamed, peer);
        }
        // The spawner is shared by all cases and its list grows, so the last entry is the worker
        // this case has just started.
        const auto& worker = world.spawner->spawned.back().record;
        if (c.said_since) desktop.status = later_word;
        worker->reported_direct_stream_flowing = c.flows;
        if (c.ends) worker->running = false;
        desktop.supervise_control_workers();
        EXPECT_EQ(desktop.status, c.status) << c.name;
        EXPECT_EQ(desktop.direct_video.has_value(), !c.ends) << c.name;
    }
}

// The count goes up with each press, and the clip is the one pressed last, not the highest: 1, 3,
// 2 gives three presses and clip 2.
TEST_F(WindowActions, SoundboardCountsPressesAndKeepsTheLastClip) {
    Desktop desktop = make_desktop();
    desktop.press_soundboard(1);
    desktop.press_soundboard(3);
    desktop.press_soundboard(2);
    EXPECT_EQ(desktop.soundboard_presses, 3u);
    EXPECT_EQ(desktop.soundboard_clip, 2);
}

// The call before is ended even though the new one cannot begin: its worker is killed and a job
// leaves its membership, while no process is spawned for the new channel.
TEST_F(WindowActions, JoinVoiceWithoutAServerStopsTheOldCallAndStartsNothing) {
    Desktop desktop = make_desktop();
    const Child old_call;
    testing::place_call(desktop, *Uuid::parse("00000000-0000-4000-8000-0000000000c2"), old_call.handle());
    desktop.join_voice(*Uuid::parse("00000000-0000-4000-8000-0000000000c1"));
    // This holds although nothing was spawned, so it tells that the start has been settled, not
    // that a worker runs.
    ASSERT_TRUE(kestrion::testing::call_worker_started(desktop));
    EXPECT_EQ(desktop.status, "Could not start voice: select a server before joining voice");
    EXPECT_FALSE(desktop.own_call);
    EXPECT_TRUE(old_call.record->killed);
    EXPECT_TRUE(world.spawner->spawned.empty());
    EXPECT_EQ(desktop.pending_jobs, 1u) << "the membership of the call before is left";
}

// The worker is handed the path of its control file, so the file must hold the call's state first.
// Otherwise it could begin with no word on whether the microphone is shut.
TEST_F(WindowActions, JoinVoiceWritesTheControlFileBeforeTheWorkerStarts) {
    const Uuid server = *Uuid::parse("00000000-0000-4000-8000-0000000000a1");
    const Uuid channel = *Uuid::parse("00000000-0000-4000-8000-0000000000c1");
    for (const bool push_to_talk : {false, true}) {
        // Both rounds share one spawner. Emptying its list makes entry 0 the worker of the current
        // round.
        world.spawner->spawned.clear();
        Desktop desktop = make_desktop();
        desktop.selected_server = server;
        desktop.voice_settings.push_to_talk = push_to_talk;
        desktop.voice_settings.activation_threshold = -42;
        // Presses left from before must not play in the new call. The count of 5 falls back to 0
        // while the clip stays, which gives "sound 0 2" in the file.
        desktop.soundboard_presses = 5;
        desktop.soundboard_clip = 2;
        desktop.join_voice(channel);
        EXPECT_TRUE(world.spawner->spawned.empty()) << "not before the file says the call's state";
        ASSERT_TRUE(testing::call_files_written(desktop));
        EXPECT_TRUE(world.spawner->spawned.empty());
        desktop.poll();   // the write's result starts the worker

        ASSERT_TRUE(desktop.own_call.has_value());
        const OwnCall& call = *desktop.own_call;
        EXPECT_EQ(call.control_file.parent_path(), runtime_dir());
        EXPECT_EQ(call.status_file.parent_path(), runtime_dir());
        // Push-to-talk keeps the microphone shut until its key is held; without it the voice gate decides.
        EXPECT_EQ(read_file(call.control_file), push_to_talk ? "1 0 0\nsound 0 2\n" : "0 0 0\nsound 0 2\n");
        ASSERT_EQ(world.spawner->spawned.size(), 1u);
        EXPECT_EQ(worker_arguments(0),
                  (std::vector<std::string>{"voice-call", server.to_string(), channel.to_string(), "--microphone",
                                            "System default", "--output", "System default", "--activation-threshold",
                                            "-42", "--noise-suppression", "true", "--control-file",
                                            call.control_file.string(), "--status-file", call.status_file.string()}));
        EXPECT_TRUE(call.worker);
        EXPECT_TRUE(desktop.calling_in(channel)) << "the window shows the call from its worker's start";
        EXPECT_FALSE(desktop.renewable_voice_membership()) << "the sync renews it once the join went through";
        // The opposite of the file's first digit: with push-to-talk the file begins with 1 and the
        // user is not talking yet.
        EXPECT_EQ(desktop.talking, !push_to_talk);
        EXPECT_EQ(desktop.soundboard_presses, 0u);
        EXPECT_EQ(desktop.pending_jobs, 1u);   // the join job
        EXPECT_FALSE(desktop.status.has_value());
    }
}

// The control file is written before the worker is tried, so a failed start has to take it away
// again. The join job must not start either, or the server would list a member with no call behind
// it.
TEST_F(WindowActions, AWorkerThatCannotStartLeavesNoCallNoFileAndStartsNoJob) {
    world.spawner->fail_with = "No such file or directory";
    Desktop desktop = make_desktop();
    desktop.selected_server = *Uuid::parse("00000000-0000-4000-8000-0000000000a1");
    desktop.join_voice(*Uuid::parse("00000000-0000-4000-8000-0000000000c1"));
    ASSERT_TRUE(kestrion::testing::call_worker_started(desktop));
    EXPECT_EQ(desktop.status, "Could not start voice: No such file or directory");
    EXPECT_FALSE(desktop.own_call);
    // The files are handled apart from the window's own steps, so the test waits for them before
    // it looks into the folder.
    ASSERT_TRUE(testing::call_files_written(desktop));
    EXPECT_TRUE(std::filesystem::is_empty(runtime_dir()));
    EXPECT_EQ(desktop.pending_jobs, 0u);
}

// Here the failed start also has an earlier call to end. The one pending job is for that call's
// membership; with no call before, the same failure starts none.
TEST_F(WindowActions, AJoinThatCannotStartEndsTheCallItWasToReplace) {
    world.spawner->fail_with = "No such file or directory";
    Desktop desktop = make_desktop();
    desktop.selected_server = *Uuid::parse("00000000-0000-4000-8000-0000000000a1");
    const Uuid before = *Uuid::parse("00000000-0000-4000-8000-0000000000c2");
    const Child old_call;
    testing::place_call(desktop, before, old_call.handle());
    protocol::VoiceParticipant me;
    // The desktop finds its own row by this key; the friend's row beside it shows that the rest of
    // the list is left alone.
    me.public_key = desktop.own_public_key();
    protocol::VoiceParticipant friend_in_call;
    friend_in_call.public_key = "friend";
    desktop.participant_cache[before] = {me, friend_in_call};

    desktop.join_voice(*Uuid::parse("00000000-0000-4000-8000-0000000000c1"));
    ASSERT_TRUE(kestrion::testing::call_worker_started(desktop));
    EXPECT_EQ(desktop.status, "Could not start voice: No such file or directory");
    EXPECT_TRUE(old_call.record->killed);
    EXPECT_FALSE(desktop.own_call) << "the sync would renew a call without its worker";
    EXPECT_EQ(desktop.pending_jobs, 1u) << "the membership of the call before is left";
    ASSERT_EQ(desktop.participant_cache.at(before).size(), 1u) << "the own row goes at once";
    EXPECT_EQ(desktop.participant_cache.at(before)[0].public_key, "friend");
}

// The file comes first because the worker takes its orders from it, so the microphone shuts
// without waiting for the server.
TEST_F(WindowActions, MuteRewritesTheFileThenTellsTheServer) {
    Desktop desktop = make_desktop();
    const Uuid channel = *Uuid::parse("00000000-0000-4000-8000-0000000000c1");
    const auto control_file = runtime_dir() / "controls.state";
    testing::place_call(desktop, channel, nullptr, control_file);
    // With talking on, the leading 1 in the file can come only from the mute, not from a
    // push-to-talk key that is up.
    desktop.talking = true;
    desktop.volumes["k"] = 1.25f;
    desktop.muted = true;
    desktop.change_voice_state(channel);
    ASSERT_TRUE(testing::call_files_written(desktop));
    EXPECT_EQ(read_file(control_file), "1 0 0\nk 1.25\nsound 0 0\n");
    EXPECT_EQ(desktop.pending_jobs, 1u);
    desktop.press_soundboard(3);
    ASSERT_TRUE(testing::call_files_written(desktop));
    // The press changes only the sound line, to count 1 and clip 3; the mute and the volume are
    // written again as they were.
    EXPECT_EQ(read_file(control_file), "1 0 0\nk 1.25\nsound 1 3\n");
}

// The picture settings travel as arguments, while the sound device goes to the worker through its
// environment.
TEST_F(WindowActions, ShareStartsWithTheWindowSettingsOrSaysWhyNot) {
    const Uuid channel = *Uuid::parse("00000000-0000-4000-8000-0000000000c1");
    Desktop desktop = make_desktop();
    desktop.loopback_device = "  Monitor of spk  ";
    desktop.share_width = 854;
    desktop.share_height = 480;
    desktop.share_fps = 60;
    desktop.share_bitrate_kbps = 400;
    desktop.start_screen_share(channel);
    EXPECT_EQ(desktop.status, "Screen sharing started");
    EXPECT_TRUE(desktop.screen_share_worker);
    EXPECT_EQ(worker_arguments(0), (std::vector<std::string>{"share-desktop", channel.to_string(), "--width", "854",
                                                             "--height", "480", "--fps", "60", "--bitrate-kbps",
                                                             "400"}));
    EXPECT_EQ(world.spawner->spawned[0].request.added_environment,
              (std::pair<std::string, std::string>{"KESTRION_WINDOWS_AUDIO_DEVICE", "Monitor of spk"}));
    EXPECT_EQ(desktop.loopback_device, "  Monitor of spk  ");   // trimmed only for the worker

    Desktop refused = make_desktop();
    refused.share_system_audio = true;
    // The device is trimmed before it is checked, so white space alone counts as none chosen and
    // the share is refused before a worker is spawned.
    refused.loopback_device = " \t ";
    refused.start_screen_share(channel);
    EXPECT_EQ(refused.status, "Could not start sharing: choose a Windows loopback audio device");
    EXPECT_FALSE(refused.screen_share_worker);
    // Still the one worker of the first desktop, since both desktops use the same spawner.
    EXPECT_EQ(world.spawner->spawned.size(), 1u);
}

// Watching does not look for a viewer already on that channel: three clicks give three players. A
// start that fails adds none and leaves the running ones as they are.
TEST_F(WindowActions, EveryWatchClickStartsAnotherPlayer) {
    const Uuid channel = *Uuid::parse("00000000-0000-4000-8000-0000000000c1");
    Desktop desktop = make_desktop();
    for (int click = 0; click < 3; ++click) desktop.watch_screen_share(channel);
    EXPECT_EQ(desktop.screen_viewers.size(), 3u);
    EXPECT_EQ(worker_arguments(2), (std::vector<std::string>{"watch-screen", channel.to_string()}));

    world.spawner->fail_with = "Permission denied";
    desktop.watch_screen_share(channel);
    EXPECT_EQ(desktop.status, "Could not open share: Permission denied");
    EXPECT_EQ(desktop.screen_viewers.size(), 3u);
}

// A worker's own error replaces the fixed text after its prefix, and the same words go to the note
// of the window the worker belongs to. One table runs the five kinds through the same two passes.
TEST_F(WindowActions, AWorkerThatEndsWithAnErrorSaysWhyInTheStatusLineAndItsWindow) {
    const Uuid request = *Uuid::parse("00000000-0000-4000-8000-00000000000a");
    struct Case {
        const char* name;
        std::function<void(Desktop&, const Child&)> record;   // puts the worker where its window keeps it
        std::function<void(Desktop&)> supervise;
        std::function<std::optional<std::string>&(Desktop&)> note;
        const char* error;
        std::optional<std::string> status;
    };
    // The return type is written out because a lambda would otherwise deduce a plain value, and
    // the table needs a reference to the desktop's own field.
    const auto voice_note = [](Desktop& d) -> std::optional<std::string>& { return d.voice_stop_note; };
    const auto screen_note = [](Desktop& d) -> std::optional<std::string>& { return d.screen_stop_note; };
    const auto control_note = [](Desktop& d) -> std::optional<std::string>& { return d.control_stop_note; };
    const Case cases[] = {
        {"voice", [](Desktop& d, const Child& c) { testing::place_call(d, Uuid{}, c.handle()); }, supervise_voice_worker,
         voice_note,
         "cannot start microphone: no default microphone",
         "Voice stopped: cannot start microphone: no default microphone"},
        {"share", [](Desktop& d, const Child& c) { d.screen_share_worker = c.handle(); }, supervise_screen_share_worker,
         screen_note, "ffmpeg was not found", "Screen sharing stopped: ffmpeg was not found"},
        {"viewer", [](Desktop& d, const Child& c) { d.screen_viewers.push_back({c.handle(), {Uuid{}}}); },
         [](Desktop& d) { d.supervise_screen_workers(); }, screen_note, "no screen share in this channel",
         "Watching stopped: no screen share in this channel"},
        {"control_sender",
         [&](Desktop& d, const Child& c) { d.control_sender = ControlSender{c.handle(), request, {true, false, false}}; },
         [](Desktop& d) { d.supervise_control_workers(); }, control_note, "host 127.0.0.1:7000 did not answer",
         "Direct control connection stopped: host 127.0.0.1:7000 did not answer"},
        {"direct_video", [&](Desktop& d, const Child& c) { d.direct_video = DirectVideo{c.handle(), request, false}; },
         [](Desktop& d) { d.supervise_control_workers(); }, control_note, "no stream arrived",
         "Direct game stream stopped: no stream arrived"},
    };
    for (const auto& c : cases) {
        Desktop desktop = make_desktop();
        const Child worker;
        c.record(desktop, worker);
        // The message is there before the process ends. The first pass must stay silent all the
        // same, because an error is reported only with the end.
        worker.record->error_message = c.error;
        c.supervise(desktop);
        EXPECT_EQ(desktop.status, std::nullopt) << c.name << ": still running";
        worker.exit();
        c.supervise(desktop);
        EXPECT_EQ(desktop.status, c.status) << c.name;
        EXPECT_EQ(c.note(desktop), c.status) << c.name << ": the window shows it too";
    }
}

// Two quiet ends are told apart: a call that stops without a message is unexpected and gets the
// fixed text, while a viewer that does so was simply closed by the user.
TEST_F(WindowActions, AnEndWithoutAReportKeepsTheFixedTextAndAStartClearsTheNote) {
    Desktop desktop = make_desktop();
    const Child call, viewer;
    testing::place_call(desktop, Uuid{}, call.handle());
    call.exit();
    supervise_voice_worker(desktop);
    EXPECT_EQ(desktop.status,
              "Voice stopped unexpectedly. Open Settings \u2192 Debug log for the device or network error.");
    EXPECT_EQ(desktop.voice_stop_note, desktop.status);

    // A viewer whose player was closed reports nothing; one that failed leaves its note until the next
    // viewer starts.
    desktop.status = "before";
    desktop.screen_viewers.push_back({viewer.handle(), {Uuid{}}});
    viewer.exit();
    desktop.supervise_screen_workers();
    EXPECT_EQ(desktop.status, "before");
    EXPECT_FALSE(desktop.screen_stop_note);
    // Set by hand in place of a viewer that failed. The next successful start has to clear it, or
    // the window would show an old error beside a running player.
    desktop.screen_stop_note = "Watching stopped: no screen share in this channel";
    desktop.watch_screen_share(*Uuid::parse("00000000-0000-4000-8000-0000000000c1"));
    // The closed viewer was taken out by the pass above, so the one counted is the new player.
    EXPECT_EQ(desktop.screen_viewers.size(), 1u);
    EXPECT_FALSE(desktop.screen_stop_note);
}

}  // namespace
}  // namespace kestrion::gui
