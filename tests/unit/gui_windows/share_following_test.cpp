// A viewer that lost its stream follows the share it showed, with fake workers and a fake clock: the
// share back in a list of its channel starts a viewer again, and the share is back once that viewer
// gets its bytes; one that stays away or sends nothing is said to be over, and its "sharing" mark goes
// from the rows; the word goes again once a share that may send is listed there.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "unit/gui_windows/window_fixture.hpp"

namespace kestrion::gui {
namespace {

using namespace std::chrono_literals;

const Uuid followed_room = *Uuid::parse("00000000-0000-4000-8000-0000000000c1");
constexpr auto check_period = 2s;
constexpr auto return_wait = 15s;
constexpr auto silence_limit = 3s;
constexpr const char* ended_text = "The screen share you were watching has ended";

protocol::VoiceParticipant member(const char* key, bool sharing) {
    protocol::VoiceParticipant participant;
    participant.public_key = key;
    participant.display_name = key;
    participant.screen_sharing = sharing;
    return participant;
}

// What the rows say of the member: listed sharing, and the share not known to be silent.
bool shown_sharing(const Desktop& desktop, const char* key) {
    for (const auto& participant : desktop.participant_cache.at(followed_room)) {
        if (participant.public_key == key && desktop.shown_sharing(followed_room, participant)) return true;
    }
    return false;
}

class ShareFollowing : public WindowActions {
protected:
    // Bob's share in the room, watched, whose stream has just ended; the window is open.
    void lose_the_stream(Desktop& desktop) const {
        desktop.screen_window_open = true;
        desktop.participant_cache[followed_room] = {member("bob", true)};
        desktop.watch_screen_share(followed_room);
        end_stream(desktop);
    }
    void end_stream(Desktop& desktop) const {
        const auto& viewer = world.spawner->spawned.back().record;
        viewer->reported_stream_end = true;
        viewer->running = false;
        desktop.supervise_screen_workers();
    }
    void send_bytes(Desktop& desktop) const {
        world.spawner->spawned.back().record->reported_stream_sending = true;
        desktop.supervise_screen_workers();
    }
    // A list read, as the sync or the following's check gives it.
    void list(Desktop& desktop, std::vector<protocol::VoiceParticipant> participants) const {
        desktop.participant_cache[followed_room] = participants;
        desktop.apply(ResultData::VoiceParticipants{followed_room, std::move(participants)});
    }
    // The following's first check finds the share listed again.
    void watch_again(Desktop& desktop) const {
        advance(check_period);
        desktop.supervise_screen_workers();
        list(desktop, {member("bob", true)});
    }
    void advance(std::chrono::steady_clock::duration by) const { world.clock->advance(by); }
};

TEST_F(ShareFollowing, AShareBackIsWatchedAgainAndOneAwayOrSilentIsOver) {
    struct Case {
        const char* name;
        std::optional<std::vector<protocol::VoiceParticipant>> checked;   // nothing: the check got no list
        bool watched_again;
        bool sends;   // the viewer started again gets the share's bytes
    };
    const Case cases[] = {
        {"the sharer's share is back", std::vector{member("bob", true)}, true, true},
        {"the sharer's share is listed and sends nothing", std::vector{member("bob", true)}, true, false},
        {"the sharer is listed without a share (the call's membership)", std::vector{member("bob", false)}, false,
         false},
        {"another member shares there", std::vector{member("carol", true), member("bob", false)}, false, false},
        {"nobody is listed", std::vector<protocol::VoiceParticipant>{}, false, false},
        {"no list came", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        Desktop desktop = make_desktop();
        lose_the_stream(desktop);
        EXPECT_TRUE(desktop.screen_viewers.empty()) << c.name;
        EXPECT_FALSE(desktop.status) << c.name << ": nothing said yet";
        EXPECT_FALSE(shown_sharing(desktop, "bob")) << c.name << ": a closed stream carries nothing";
        const std::size_t spawned = world.spawner->spawned.size();

        advance(check_period - 1ms);
        desktop.supervise_screen_workers();
        EXPECT_EQ(desktop.pending_jobs, 0u) << c.name << ": the first check comes a period after the end";
        advance(1ms);
        desktop.supervise_screen_workers();
        EXPECT_EQ(desktop.pending_jobs, 1u) << c.name << ": the channel asked again";
        if (c.checked) list(desktop, *c.checked);
        EXPECT_EQ(world.spawner->spawned.size(), spawned + (c.watched_again ? 1 : 0)) << c.name;
        EXPECT_EQ(desktop.screen_viewers.size(), c.watched_again ? 1u : 0u) << c.name;
        if (c.sends) send_bytes(desktop);
        EXPECT_EQ(desktop.followed_shares.empty(), c.sends) << c.name << ": followed until its bytes come";

        advance(return_wait);
        desktop.supervise_screen_workers();
        EXPECT_EQ(desktop.status == ended_text, !c.sends) << c.name;
        EXPECT_EQ(desktop.screen_stop_note == ended_text, !c.sends) << c.name << ": in the window too";
        EXPECT_EQ(desktop.screen_viewers.size(), c.sends ? 1u : 0u) << c.name << ": an empty player goes";
        if (c.watched_again && !c.sends) {
            EXPECT_TRUE(world.spawner->spawned.back().record->killed) << c.name;
        }
        EXPECT_EQ(shown_sharing(desktop, "bob"), c.sends) << c.name << ": the rows' mark";
        EXPECT_TRUE(desktop.followed_shares.empty()) << c.name;
    }
}

// A share whose sharer's desktop was killed stays listed: it is not back while the lists show it, only
// once they stopped listing it and list a share there again.
TEST_F(ShareFollowing, TheWordThatAShareEndedGoesOnceAShareThatMaySendIsListed) {
    Desktop desktop = make_desktop();
    lose_the_stream(desktop);
    advance(return_wait);
    desktop.supervise_screen_workers();
    ASSERT_EQ(desktop.status, ended_text);

    list(desktop, {member("bob", true)});
    EXPECT_EQ(desktop.status, ended_text) << "the silent share still listed";
    EXPECT_FALSE(shown_sharing(desktop, "bob"));
    list(desktop, {member("carol", true)});
    EXPECT_EQ(desktop.status, ended_text) << "another member's share is not the one watched";
    EXPECT_TRUE(shown_sharing(desktop, "carol"));
    list(desktop, {member("bob", true)});
    EXPECT_FALSE(desktop.status);
    EXPECT_FALSE(desktop.screen_stop_note);
    EXPECT_TRUE(shown_sharing(desktop, "bob")) << "a new share of his";
    EXPECT_TRUE(desktop.screen_viewers.empty()) << "over, the share is watched again only when asked";

    // What was said since stays; the window's word goes all the same.
    lose_the_stream(desktop);
    advance(return_wait);
    desktop.supervise_screen_workers();
    desktop.status = "Joined voice channel";
    list(desktop, {});
    list(desktop, {member("bob", true)});
    EXPECT_EQ(desktop.status, "Joined voice channel");
    EXPECT_FALSE(desktop.screen_stop_note);
}

// The viewer started again lost its stream too (the relay closed it again): the wait counts from the
// first end, so a share that keeps being listed without sending is over in time all the same.
TEST_F(ShareFollowing, TheWaitCountsFromTheFirstEnd) {
    Desktop desktop = make_desktop();
    lose_the_stream(desktop);
    watch_again(desktop);
    ASSERT_EQ(desktop.screen_viewers.size(), 1u);
    advance(return_wait - check_period - 1ms);
    end_stream(desktop);
    EXPECT_FALSE(desktop.status);
    advance(1ms);
    desktop.supervise_screen_workers();
    EXPECT_EQ(desktop.status, ended_text);
}

// Watching the channel meanwhile: one viewer, not two; its bytes end the following.
TEST_F(ShareFollowing, AViewerStartedMeanwhileIsTheOneWatched) {
    Desktop desktop = make_desktop();
    lose_the_stream(desktop);
    desktop.watch_screen_share(followed_room);
    watch_again(desktop);
    EXPECT_EQ(desktop.screen_viewers.size(), 1u);
    send_bytes(desktop);
    EXPECT_TRUE(desktop.followed_shares.empty());
    EXPECT_TRUE(shown_sharing(desktop, "bob"));
}

// A player the user closed while it was followed is not brought back.
TEST_F(ShareFollowing, APlayerClosedWhileFollowedEndsTheFollowing) {
    Desktop desktop = make_desktop();
    lose_the_stream(desktop);
    watch_again(desktop);
    ASSERT_EQ(desktop.screen_viewers.size(), 1u);
    world.spawner->spawned.back().record->running = false;   // closed, no word of the stream
    desktop.supervise_screen_workers();
    EXPECT_TRUE(desktop.followed_shares.empty());
    list(desktop, {member("bob", true)});
    EXPECT_TRUE(desktop.screen_viewers.empty());
}

// A watched share that gives its viewer nothing for a few seconds is shown as not sending, and as
// sharing again once its bytes come.
TEST_F(ShareFollowing, AWatchedShareThatSendsNothingIsShownAsNotSending) {
    Desktop desktop = make_desktop();
    desktop.screen_window_open = true;
    list(desktop, {member("bob", true)});
    desktop.watch_screen_share(followed_room);
    advance(silence_limit - 1ms);
    desktop.supervise_screen_workers();
    EXPECT_TRUE(shown_sharing(desktop, "bob")) << "a share's first bytes take a moment";
    advance(1ms);
    desktop.supervise_screen_workers();
    EXPECT_FALSE(shown_sharing(desktop, "bob"));
    list(desktop, {member("bob", true)});
    EXPECT_FALSE(shown_sharing(desktop, "bob")) << "the list does not make it send";
    send_bytes(desktop);
    EXPECT_TRUE(shown_sharing(desktop, "bob"));
}

}  // namespace
}  // namespace kestrion::gui
