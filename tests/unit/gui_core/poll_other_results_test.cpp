// Members, voice, remote access, the periodic sync, updates, pictures and notices as the loop applies them.

#include <algorithm>
#include <fstream>
#include <functional>

#include "desktop_fixture.hpp"

namespace kestrion::gui::test {
namespace {

using PollOther = DesktopTest;

// Fills in only the version and leaves the rest value-initialized. The tests below tell releases
// apart by version alone.
updater::Available release(const std::string& version) {
    updater::Available available{};
    available.version = version;
    return available;
}

// Runs the three kinds of update result over a desktop that already knows v1.0.0 and has a check
// under way. Each case looks at three effects: the status text, which release is remembered
// afterwards, and whether the check counts as finished. An empty result must not wipe out a
// release found earlier.
TEST_F(PollOther, UpdateResultsSetTheirStatusAndKeepAnEarlierRelease) {
    struct Case {
        const char* name;
        ResultData value;
        // An empty optional means the result must leave the status line untouched, which is not
        // the same as an empty text.
        std::optional<std::string> status;
        std::optional<std::string> kept_version;
    };
    // The failed manual check carries both a release and an error, and the error wins: v3.0.0 is
    // ignored and v1.0.0 stays. Without an error, v3.1.0 replaces v1.0.0. The two results that
    // bring neither a release nor an error also keep v1.0.0.
    const Case cases[] = {
        {"start-up check found one: no text", ResultData::UpdateAvailable{release("v2.0.0")}, std::nullopt, "v2.0.0"},
        {"start-up check found none", ResultData::NoUpdate{}, std::nullopt, "v1.0.0"},
        {"manual check failed, release kept",
         ResultData::UpdateCheckResult{release("v3.0.0"), "server returned 500 Internal Server Error: "},
         "Update check failed: server returned 500 Internal Server Error: ", "v1.0.0"},
        {"manual check found one", ResultData::UpdateCheckResult{release("v3.1.0"), std::nullopt},
         "Kestrion v3.1.0 is available", "v3.1.0"},
        {"manual check up to date", ResultData::UpdateCheckResult{std::nullopt, std::nullopt}, "Kestrion is up to date",
         "v1.0.0"},
    };
    for (const auto& entry : cases) {
        desktop->status.reset();
        // Starting from a version that no case delivers lets a kept release be told from a
        // replaced one.
        desktop->update_available = release("v1.0.0");
        desktop->checking_updates = true;
        // Only the answer to a manual check may clear the checking flag. A start-up result that
        // arrives in between leaves it set, because the manual check is still running.
        const bool manual = std::holds_alternative<ResultData::UpdateCheckResult>(entry.value.value);
        deliver(entry.value);
        EXPECT_EQ(desktop->status, entry.status) << entry.name;
        // The next line dereferences the optional, so a missing release has to end the test here.
        ASSERT_TRUE(desktop->update_available) << entry.name;
        EXPECT_EQ(desktop->update_available->version, entry.kept_version) << entry.name;
        EXPECT_EQ(desktop->checking_updates, !manual) << entry.name;
    }
    // The sound count runs over the whole table, so this one check covers all of its cases.
    EXPECT_EQ(world.sound->plays(), 0);
}

// Only the id, the recipient and the status vary, as the alert cases are built from these three.
// The names and the requester key are fixed filler.
protocol::RemoteAccessRequest access_request(int request_id, const std::string& recipient, const std::string& status) {
    protocol::RemoteAccessRequest request{};
    request.id = id(request_id);
    request.requester_key = "requester";
    request.requester_name = "Friend";
    request.recipient_key = recipient;
    request.recipient_name = "Me";
    request.status = status;
    return request;
}

// An alert needs three things at once: an id that was not in the list before, the user's own key
// as recipient, and the status "pending" in exactly that spelling. It shows as a status text, an
// open window and one sound, and every case checks all three.
TEST_F(PollOther, ASyncAlertsOnlyForANewPendingRequestAddressedToTheUser) {
    const std::string me = desktop->own_public_key();
    struct Case {
        const char* name;
        std::vector<protocol::RemoteAccessRequest> before;
        std::vector<protocol::RemoteAccessRequest> synced;
        bool window_open_before;
        bool alert;
    };
    // The second case mixes a known request with a new one while the window is open, so an open
    // window must not suppress the alert. The cases after it each break one condition: known id,
    // other recipient, other status, other letter case.
    const Case cases[] = {
        {"new pending for me", {}, {access_request(1, me, "pending")}, false, true},
        {"new one while the window is already open", {access_request(1, me, "pending")},
         {access_request(1, me, "pending"), access_request(2, me, "pending")}, true, true},
        {"already known", {access_request(1, me, "pending")}, {access_request(1, me, "pending")}, false, false},
        {"pending for another user", {}, {access_request(3, "someone-else", "pending")}, false, false},
        {"new but accepted", {}, {access_request(4, me, "accepted")}, false, false},
        {"status compared exactly", {}, {access_request(5, me, "Pending")}, false, false},
    };
    // The fake sound player counts across cases, so the expected number is a running total: 1
    // after the first case, 2 after the second, and still 2 at the end of the table.
    int sounds = 0;
    // Has to match the server named in the bundle. ListsAndInvitesOfAnotherServerAreDropped shows
    // that requests in a bundle that does not name the selected server are not applied.
    desktop->selected_server = id(70);
    for (const auto& entry : cases) {
        desktop->status.reset();
        desktop->control_requests = entry.before;
        desktop->control_window_open = entry.window_open_before;
        SyncBundle bundle;
        bundle.server = id(70);   // the renewals of the server selected
        bundle.remote_access_requests = entry.synced;
        deliver(ResultData::BackgroundSync{bundle});
        // The synced list replaces the old one instead of being added to it: one known request
        // synced again still gives a size of 1, not 2.
        EXPECT_EQ(desktop->control_requests.size(), entry.synced.size()) << entry.name;
        // A sync may open the window but does not close one that was already open.
        EXPECT_EQ(desktop->control_window_open, entry.window_open_before || entry.alert) << entry.name;
        EXPECT_EQ(desktop->status.has_value(), entry.alert) << entry.name;
        if (entry.alert) {
            EXPECT_EQ(desktop->status, "A friend is requesting remote control") << entry.name;
        }
        sounds += entry.alert ? 1 : 0;
        EXPECT_EQ(world.sound->plays(), sounds) << entry.name;
    }
}

// One bundle mixes data that must be applied with data that must not. It sets no requests, so the
// one held stays, and its channel list belongs to server 71 while 70 is selected, so the single
// channel shown stays. The message page and the voice list match what is on screen and reach both
// the view and the caches.
TEST_F(PollOther, ASyncWithoutRequestsLeavesThemAndASyncOfAnotherServerOnlyFillsTheCache) {
    desktop->control_requests = {access_request(1, "x", "pending")};
    desktop->selected_server = id(70);
    desktop->channels = {channel(1, "text")};
    // The open channel is the one the page below belongs to, so the page is merged into the
    // visible messages as well as the cache.
    desktop->screen = Screen::Channel(id(1));
    desktop->messages = ChannelMessages({message(2, 20)});
    desktop->voice_channel = id(9);
    SyncBundle bundle;
    bundle.server_channels = std::pair{id(71), std::vector{channel(5, "text"), channel(6, "text")}};
    // The page lists the newest message first and overlaps with the one already shown. Message 2
    // counts once, giving 1 + 3 - 1 = 3 messages, and message 3 ends up last although it comes
    // first in the page.
    bundle.channel_pages = {{id(1), {message(3, 30), message(2, 20), message(1, 10)}}};
    bundle.voice_participants = {{id(9), {protocol::VoiceParticipant{"k", "Voice", 0, 0, false, false, false}}}};
    deliver(ResultData::BackgroundSync{bundle});
    EXPECT_EQ(desktop->control_requests.size(), 1u);
    EXPECT_EQ(desktop->channels.size(), 1u);
    EXPECT_EQ(desktop->messages.size(), 3u);
    EXPECT_EQ(desktop->messages.back().id, id(3)) << "new messages land at the end, unsorted";
    EXPECT_EQ(desktop->message_cache.at(id(1)).size(), 3u);
    EXPECT_EQ(desktop->voice_participants.size(), 1u);
    EXPECT_EQ(desktop->participant_cache.at(id(9)).size(), 1u);
    EXPECT_EQ(world.sound->plays(), 0);
}

// Follows one call from start to end, and each block builds on the state left by the one before,
// so the blocks cannot be reordered.
TEST_F(PollOther, VoiceResults) {
    const std::vector<protocol::VoiceParticipant> two(2);
    // Differs from the channel of the next result, so that list may fill the cache but not the
    // visible participants.
    desktop->voice_channel = id(2);
    deliver(ResultData::VoiceParticipants{id(3), two});
    EXPECT_TRUE(desktop->voice_participants.empty()) << "another channel's list is only cached";
    EXPECT_EQ(desktop->participant_cache.at(id(3)).size(), 2u);

    // The record is shared with the fake worker, so the test can still read what happened to it
    // after the desktop has dropped the call.
    auto record = std::make_shared<kestrion::testing::FakeChild::Record>();
    const auto control_file = home.path() / "voice-control";
    // The control file has to exist beforehand, or its absence after the leave would prove
    // nothing.
    std::ofstream(control_file) << "0 0 1\n";
    // The answers below carry the same number 2, which makes them answers to the current call.
    desktop->voice_call = 2;
    kestrion::testing::place_call(*desktop, id(3), std::make_unique<kestrion::testing::FakeChild>(7, record),
                                  control_file);
    deliver(ResultData::VoiceJoined{id(3), two, 2});
    EXPECT_EQ(desktop->renewable_voice_membership(), id(3)) << "joined: the sync renews it";
    EXPECT_EQ(desktop->voice_participants.size(), 2u);
    EXPECT_TRUE(desktop->voice_window_open);
    EXPECT_EQ(desktop->status, "Joined voice channel");
    EXPECT_EQ(world.sound->plays(), 1);

    // The call number is current but the channel is not the one in use. The status is reported,
    // while the worker and the two listed participants stay.
    deliver(ResultData::VoiceLeft{id(4), 2});
    EXPECT_TRUE(desktop->calling_in(id(3))) << "another channel left keeps the call";
    EXPECT_EQ(desktop->voice_participants.size(), 2u);
    EXPECT_EQ(desktop->status, "Left voice channel");
    EXPECT_FALSE(record->killed);

    protocol::VoiceParticipant me;
    me.public_key = desktop->own_public_key();
    protocol::VoiceParticipant friend_in_call;
    friend_in_call.public_key = "friend";
    // Puts a row with the user's own key next to a friend's row. The leave must remove just the
    // first, taking the list from 2 rows to 1 without waiting for a new list from the server.
    desktop->participant_cache[id(3)] = {me, friend_in_call};
    deliver(ResultData::VoiceLeft{id(3), 2});
    EXPECT_TRUE(record->killed && record->waited) << "the worker of the channel left is stopped";
    EXPECT_FALSE(desktop->own_call);
    ASSERT_TRUE(kestrion::testing::call_files_written(*desktop));
    EXPECT_FALSE(std::filesystem::exists(control_file));
    // Stops the test on a wrong size, since the next line reads the first element.
    ASSERT_EQ(desktop->participant_cache.at(id(3)).size(), 1u) << "the own row goes at once";
    EXPECT_EQ(desktop->participant_cache.at(id(3))[0].public_key, "friend");
}

// A join that does not go through ends its call: the worker stops, the membership it may have made and
// the one of the channel it was to leave are ended, and the window and the status line say why.
TEST_F(PollOther, AFailedJoinEndsItsCall) {
    auto record = std::make_shared<kestrion::testing::FakeChild::Record>();
    desktop->voice_call = 4;
    kestrion::testing::place_call(*desktop, id(3), std::make_unique<kestrion::testing::FakeChild>(7, record));
    // The answer names channel 3 as the one to join, carries the error text, and names channel 2
    // as the one to be left. A failed answer does not prove that the server made no membership in
    // 3, so a leave is sent for 3 as well as for 2, which gives the two jobs counted below.
    deliver(ResultData::VoiceJoined{id(3), {}, 4, "server returned 503 Service Unavailable: busy", id(2)});
    EXPECT_TRUE(record->killed && record->waited);
    EXPECT_FALSE(desktop->own_call);
    EXPECT_EQ(desktop->status, "Could not join voice: server returned 503 Service Unavailable: busy");
    EXPECT_EQ(desktop->voice_stop_note, desktop->status);
    EXPECT_EQ(desktop->pending_jobs, 2u) << "both memberships are ended";
}

// A join that went through though the channel before refused the leave: the call stands, and that
// membership is asked to end once more.
TEST_F(PollOther, AJoinPastARefusedLeaveKeepsItsCallAndLeavesAgain) {
    auto record = std::make_shared<kestrion::testing::FakeChild::Record>();
    desktop->voice_call = 4;
    // Starts from zero so that the 1 expected at the end can only be the repeated leave of channel
    // 2.
    desktop->pending_jobs = 0;
    kestrion::testing::place_call(*desktop, id(3), std::make_unique<kestrion::testing::FakeChild>(7, record));
    // No error text but a channel to leave: the join of 3 worked and the leave of 2 is still owed.
    deliver(ResultData::VoiceJoined{id(3), {}, 4, std::nullopt, id(2)});
    EXPECT_TRUE(desktop->calling_in(id(3)));
    EXPECT_FALSE(record->killed);
    EXPECT_EQ(desktop->status, "Joined voice channel");
    EXPECT_EQ(desktop->pending_jobs, 1u) << "the leave of the channel before, once more";
}

// A join or leave answered after the user went on: only the answer of the latest call acts, and a
// membership that no running call of that channel stands behind is left again. The own row under the
// channel stays only where a call of ours runs.
TEST_F(PollOther, LateVoiceAnswersActOnlyOnTheirOwnCall) {
    // The one row has no key set. Join answers that carry it must not push the friend's row out of
    // the cache of channel 3, which is checked for every case.
    const std::vector<protocol::VoiceParticipant> one(1);
    protocol::VoiceParticipant me;
    me.public_key = desktop->own_public_key();
    protocol::VoiceParticipant friend_in_call;
    friend_in_call.public_key = "friend";
    // A sync that renewed the membership of channel 3 as it went, and listed it.
    auto renewal_of_three = [&] {
        SyncBundle bundle;
        // Says that the server has just prolonged the membership of channel 3. If the user left 3
        // in the meantime, the renewal may have brought the membership back, so one more leave is
        // needed unless a call in 3 is running.
        bundle.renewed_voice = id(3);
        bundle.voice_participants = {{id(3), {me, friend_in_call}}};
        return ResultData::BackgroundSync{std::move(bundle)};
    };
    // What the user did before the answer, and the answers that came meanwhile. The calls count on
    // from 5: call 6 joins channel 3, call 7 leaves it and call 8 joins channel 6.
    const auto left_three_for_six = [&] {
        desktop->selected_server = id(70);
        desktop->join_voice(id(3));
        // A failed ASSERT returns from this lambda only, not from the test, so the case would
        // carry on and fail at its later checks too.
        ASSERT_TRUE(kestrion::testing::call_worker_started(*desktop));
        // Call 6 is answered before the user leaves, so channel 3 was really joined and its leave
        // is a real one.
        deliver(ResultData::VoiceJoined{id(3), {me, friend_in_call}, 6});
        desktop->leave_voice(id(3));
        desktop->join_voice(id(6));
        ASSERT_TRUE(kestrion::testing::call_worker_started(*desktop));
    };
    // Named because two cases use it in opposite order: once as part of the lead-up and once as
    // the answer under test. The 8 makes it the answer to the latest call.
    const JobResult join_of_six_failed =
        ResultData::VoiceJoined{id(6), {}, 8, "server returned 503 Service Unavailable: busy"};
    struct Case {
        const char* name;
        std::optional<int> worker_channel;   // the running worker's channel, where no steps lead up
        JobResult answer;
        // Empty even in some cases with a running worker: a call placed by hand is not renewed
        // until the answer to that very call has arrived.
        std::optional<int> joined;   // the channel joined after the answer: the one the sync renews
        bool reported;               // the answer is on the status line
        bool worker_kept;            // a failed join stops it
        // Counts the leave requests that the answer itself sets off, on top of the jobs already
        // pending.
        std::size_t leave_jobs;
        bool own_row_kept;
        // Where set, it starts its workers through the desktop itself, so worker_channel stays
        // empty in those cases.
        std::function<void()> lead_up = nullptr;
    };
    // The call number starts at 5, so an answer with 5 is current and one with 4 is late. A late
    // join of channel 3 sends no leave while a newer call runs in 3, since that would end the
    // membership this call depends on. With the worker in 6 the same answer does send one, as
    // nothing stands behind the membership in 3. A current join whose worker has ended is treated
    // likewise: the number alone is not enough, a running call is needed too.
    const Case cases[] = {
        {"current join with its worker", 3, ResultData::VoiceJoined{id(3), one, 5}, 3, true, true, 0, true},
        {"older join while a newer call of that channel runs", 3, ResultData::VoiceJoined{id(3), one, 4}, std::nullopt,
         false, true, 0, true},
        {"older join of a channel gone from", 6, ResultData::VoiceJoined{id(3), one, 4}, std::nullopt, false, true, 1,
         false},
        {"current join whose worker has ended", std::nullopt, ResultData::VoiceJoined{id(3), one, 5}, std::nullopt,
         false, false, 1, false},
        {"current join of another channel", 6, ResultData::VoiceJoined{id(6), one, 5}, 6, true, true, 0, false},
        {"older leave after joining again", 3, ResultData::VoiceLeft{id(3), 4}, std::nullopt, false, true, 0, true},
        {"older leave of a channel left for another", 6, ResultData::VoiceLeft{id(3), 4}, std::nullopt, false, true, 0,
         false},
        {"a renewal that crossed the leave", std::nullopt, renewal_of_three(), std::nullopt, false, false, 1, false},
        {"a renewal of the call that runs", 3, renewal_of_three(), std::nullopt, false, true, 0, true},
        {"left 3 for 6: the leave of 3 answers first", std::nullopt, ResultData::VoiceLeft{id(3), 7}, std::nullopt,
         false, true, 0, false, left_three_for_six},
        {"left 3 for 6: the join of 6 answers first", std::nullopt, ResultData::VoiceJoined{id(6), one, 8}, 6, true,
         true, 0, false, left_three_for_six},
        {"left 3 for 6: the leave of 3 answers after the join of 6", std::nullopt, ResultData::VoiceLeft{id(3), 7}, 6,
         false, true, 0, false,
         [&] {
             left_three_for_six();
             deliver(ResultData::VoiceJoined{id(6), one, 8});
         }},
        {"left 3 for 6 whose join failed: the leave of 3 answers", std::nullopt, ResultData::VoiceLeft{id(3), 7},
         std::nullopt, false, false, 0, false,
         [&] {
             // The failed join is handled within the lead-up, so the leave of channel 6 it causes
             // is already in the job count taken afterwards and the case expects 0. In the next
             // case the same failure is the answer itself and expects 1.
             left_three_for_six();
             desktop->result_sender.send(join_of_six_failed);
             desktop->poll();
         }},
        {"left 3 for 6: the join of 6 fails after the leave of 3 answered", std::nullopt, join_of_six_failed,
         std::nullopt, true, false, 1, false,
         [&] {
             left_three_for_six();
             deliver(ResultData::VoiceLeft{id(3), 7});
         }},
        {"left 3 for 6: a renewal of 3 that crossed the leave", std::nullopt, renewal_of_three(), std::nullopt, false,
         true, 1, false, left_three_for_six},
    };
    // Copied before the loop because each case replaces the desktop. The same identity keeps the
    // key in the own row valid for every new desktop.
    const SigningKey identity = desktop->identity;
    for (const auto& entry : cases) {
        // A desktop of its own: the leave requests an earlier case started end after their 5 s bound,
        // which a loaded machine may reach within this table. The call and the leaves it leaves are
        // not tried once more at its close.
        desktop->stop_voice_worker();
        desktop->pending_endings.clear();
        // The new desktop is built before the assignment destroys the old one, so for a moment
        // both exist. The old one's worker and pending endings are therefore dealt with
        // beforehand.
        desktop = std::make_unique<Desktop>(silent.url(), identity, world.services());
        wait_for_restore(*desktop);
        world.settle_audio_listing(*desktop);
        // Set after the start-up waits. The call numbers in the table count from here: joining 3,
        // leaving it and joining 6 give 6, 7 and 8.
        desktop->voice_call = 5;
        desktop->participant_cache.clear();
        // Both rows are needed: the own row shows whether the answer cleans up, the friend's row
        // that it removes nothing else.
        desktop->participant_cache[id(3)] = {me, friend_in_call};
        auto record = std::make_shared<kestrion::testing::FakeChild::Record>();
        if (entry.worker_channel) {
            kestrion::testing::place_call(*desktop, id(*entry.worker_channel),
                                          std::make_unique<kestrion::testing::FakeChild>(7, record));
        }
        if (entry.lead_up) {
            entry.lead_up();
            // The lead-up starts a worker for channel 3 and then one for channel 6. The last one
            // spawned is the worker whose fate the case checks, so its record replaces the unused
            // one.
            record = world.spawner->spawned.back().record;
        }
        // The lead-up reports joins and leaves of its own, and their text would otherwise pass for
        // a report of the answer.
        desktop->status.reset();
        // Taken after the lead-up so that its jobs are not put down to the answer. With 2 jobs
        // pending the count is set to 3, handling the answer brings it back to 2, and one leave
        // makes it 3, which is 2 + 1.
        const std::size_t jobs = desktop->pending_jobs;
        desktop->pending_jobs = jobs + 1;   // the answer's own job
        desktop->result_sender.send(entry.answer);
        desktop->poll();
        EXPECT_EQ(desktop->renewable_voice_membership(), entry.joined ? std::optional(id(*entry.joined)) : std::nullopt)
            << entry.name;
        EXPECT_EQ(desktop->status.has_value(), entry.reported) << entry.name;
        EXPECT_EQ(desktop->own_call.has_value(), entry.worker_kept) << entry.name;
        // True just for the two cases in which the join of 6 fails. Cases without a lead-up that
        // expect no call never had a worker placed, so their record stays untouched.
        EXPECT_EQ(record->killed, entry.lead_up && !entry.worker_kept) << entry.name;
        EXPECT_EQ(desktop->pending_jobs, jobs + entry.leave_jobs) << entry.name;
        // Throws if the entry for channel 3 is gone, so removing the own row must not remove the
        // whole list.
        const auto& rows = desktop->participant_cache.at(id(3));
        EXPECT_EQ(std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.public_key == me.public_key; }),
                  entry.own_row_kept)
            << entry.name;
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& row) { return row.public_key == "friend"; }))
            << entry.name << ": the others' rows stay";
    }
}

// A loaded picture is only stored on arrival and becomes a texture in the next picture step. Each
// result, good or bad, takes its id out of the set in flight, and a failed id is remembered.
TEST_F(PollOther, PicturesBecomeTexturesAndFailuresAreRemembered) {
    desktop->media_in_flight = {id(1), id(2), id(3)};
    // Four bytes per pixel make 8 bytes, which fill a 2 by 1 picture and a 1 by 2 one equally, so
    // the same buffer serves both loads of picture 1.
    const std::vector<std::uint8_t> two_by_one(2 * 1 * 4, 0x7f);
    deliver(ResultData::MediaLoaded{id(1), 2, 1, two_by_one});
    desktop->step_pictures();
    // Loads the same id again with the sides swapped. The height of 2 checked below then proves
    // that the new texture has taken the place of the old one.
    deliver(ResultData::MediaLoaded{id(1), 1, 2, two_by_one});
    EXPECT_EQ(world.textures->created.size(), 1u) << "the texture is made by the next picture step";
    desktop->step_pictures();
    ASSERT_EQ(world.textures->created.size(), 2u);
    EXPECT_EQ(world.textures->created[0].name, "attachment-" + id(1).to_string());
    EXPECT_EQ(world.textures->live(), 1) << "the earlier texture is released";
    EXPECT_EQ(desktop->textures.at(id(1))->height(), 2u);

    deliver(ResultData::MediaFailed{id(2)});
    EXPECT_TRUE(desktop->failed_media.contains(id(2)));
    // A 4 by 4 picture needs 64 bytes and gets 8. It is treated as a failed load rather than
    // handed on to a texture.
    deliver(ResultData::MediaLoaded{id(3), 4, 4, two_by_one});
    EXPECT_TRUE(desktop->failed_media.contains(id(3))) << "pixels that do not fill the size are refused";
    EXPECT_TRUE(desktop->media_in_flight.empty());
    // Picture failures stay quiet and do not reach the status line.
    EXPECT_FALSE(desktop->status);
}

// An empty notice only finishes its job, taking the count from 1 to 0. One with text also sets the
// status, plays a sound and starts a reload of the server list, so the count goes from 1 to 0 and
// back to 1.
TEST_F(PollOther, ANoticeWithTextReportsItAndReloadsTheServersOnce) {
    desktop->pending_jobs = 1;
    deliver(ResultData::Notice{""});
    EXPECT_EQ(desktop->pending_jobs, 0u);
    EXPECT_FALSE(desktop->status);
    EXPECT_EQ(world.sound->plays(), 0);

    desktop->pending_jobs = 1;
    deliver(ResultData::Notice{"Server renamed"});
    EXPECT_EQ(desktop->status, "Server renamed");
    EXPECT_EQ(desktop->pending_jobs, 1u) << "exactly one server-list job";
    EXPECT_EQ(world.sound->plays(), 1);
}

TEST_F(PollOther, AnInstalledUpdateClosesTheWindowEvenWithATray) {
    // Without a tray the test would say nothing about its special case, so it stops here.
    ASSERT_TRUE(desktop->tray);
    deliver(ResultData::UpdateInstalled{});
    EXPECT_TRUE(desktop->quitting);
    // Compares the whole command list, so a second command next to the close would fail too.
    EXPECT_EQ(world.gui->commands(), std::vector<ViewportCommand>{ViewportCommand::close});
}

// Each result that belongs to a server carries the id of the selected one, 40, and is therefore
// applied. The next test delivers the same three with another server selected.
TEST_F(PollOther, WindowsOpenedByTheirResults) {
    desktop->selected_server = id(40);
    deliver(ResultData::Members{{protocol::Member{}}, id(40)});
    EXPECT_TRUE(desktop->members_open);
    EXPECT_EQ(desktop->members.size(), 1u);
    deliver(ResultData::RemoteAccessRequests{{access_request(1, "x", "pending")}, id(40)});
    EXPECT_TRUE(desktop->control_window_open);
    deliver(ResultData::InviteCreated{protocol::InviteCreated{"code", "https://example.org/invite/code", 1}, id(40)});
    // The full invite link is kept for display, not the bare code delivered with it.
    EXPECT_EQ(desktop->created_invite, "https://example.org/invite/code");
    EXPECT_EQ(desktop->status, "Invite created. It expires in 48 hours.");
    deliver(ResultData::DirectPeerFound{"198.51.100.7:7000", id(5)});
    EXPECT_EQ(desktop->control_host_address, "198.51.100.7:7000");
    EXPECT_EQ(desktop->status, "Direct address discovered for session " + id(5).to_string() + ": 198.51.100.7:7000");
    // One sound in total for the four results, so opening a window does not by itself play one.
    EXPECT_EQ(world.sound->plays(), 1);
}

TEST_F(PollOther, ListsAndInvitesOfAnotherServerAreDropped) {
    desktop->selected_server = id(41);
    // Taken as a baseline, so the last check is about the results delivered here and not about
    // earlier sounds.
    const int sounds = world.sound->plays();
    deliver(ResultData::Members{{protocol::Member{}}, id(40)});
    deliver(ResultData::RemoteAccessRequests{{access_request(1, "x", "pending")}, id(40)});
    deliver(ResultData::InviteCreated{protocol::InviteCreated{"code", "https://example.org/invite/code", 1}, id(40)});
    SyncBundle bundle;
    bundle.server_channels.emplace(id(40), std::vector<protocol::Channel>{channel(2, "text")});
    // New, pending and addressed to the user, so it would alert if it were applied. The empty
    // status and the unchanged sound count therefore show that it was dropped.
    bundle.remote_access_requests = {access_request(2, desktop->own_public_key(), "pending")};
    deliver(ResultData::BackgroundSync{std::move(bundle)});
    EXPECT_TRUE(desktop->members.empty());
    EXPECT_FALSE(desktop->members_open);
    EXPECT_TRUE(desktop->control_requests.empty());
    EXPECT_FALSE(desktop->control_window_open);
    EXPECT_FALSE(desktop->created_invite);
    EXPECT_TRUE(desktop->channels.empty());
    EXPECT_FALSE(desktop->status);
    EXPECT_EQ(world.sound->plays(), sounds);
}

}  // namespace
}  // namespace kestrion::gui::test
