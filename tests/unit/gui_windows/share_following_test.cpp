// A viewer that lost its stream follows the share it showed, with fake workers and a fake clock: the
// share back in a list of its channel starts a viewer again; one that stays away is said to be over,
// and its mark goes from the lists with the word; the word goes again once the share is back.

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
constexpr const char* ended_text = "The screen share you were watching has ended";

protocol::VoiceParticipant member(const char* key, bool sharing) {
    protocol::VoiceParticipant participant;
    participant.public_key = key;
    participant.display_name = key;
    participant.screen_sharing = sharing;
    return participant;
}

bool listed_sharing(const Desktop& desktop, const char* key) {
    for (const auto& participant : desktop.participant_cache.at(followed_room)) {
        if (participant.public_key == key && participant.screen_sharing) return true;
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
        const auto& viewer = world.spawner->spawned.back().record;
        viewer->reported_stream_end = true;
        viewer->running = false;
        desktop.supervise_screen_workers();
    }
    void advance(std::chrono::steady_clock::duration by) const { world.clock->advance(by); }
};

TEST_F(ShareFollowing, AShareBackInItsChannelIsWatchedAgainAndOneThatStaysAwayIsOver) {
    struct Case {
        const char* name;
        std::optional<std::vector<protocol::VoiceParticipant>> checked;   // nothing: the check got no list
        bool watched_again;
    };
    const Case cases[] = {
        {"the sharer's share is back", std::vector{member("bob", true)}, true},
        {"the sharer is listed without a share (the call's membership)", std::vector{member("bob", false)}, false},
        {"another member shares there", std::vector{member("carol", true), member("bob", false)}, false},
        {"nobody is listed", std::vector<protocol::VoiceParticipant>{}, false},
        {"no list came", std::nullopt, false},
    };
    for (const auto& c : cases) {
        Desktop desktop = make_desktop();
        lose_the_stream(desktop);
        EXPECT_TRUE(desktop.screen_viewers.empty()) << c.name;
        EXPECT_FALSE(desktop.status) << c.name << ": nothing said yet";
        const std::size_t spawned = world.spawner->spawned.size();

        advance(check_period - 1ms);
        desktop.supervise_screen_workers();
        EXPECT_EQ(desktop.pending_jobs, 0u) << c.name << ": the first check comes a period after the end";
        advance(1ms);
        desktop.supervise_screen_workers();
        EXPECT_EQ(desktop.pending_jobs, 1u) << c.name << ": the channel asked again";
        if (c.checked) desktop.apply(ResultData::VoiceParticipants{followed_room, *c.checked});
        EXPECT_EQ(world.spawner->spawned.size(), spawned + (c.watched_again ? 1 : 0)) << c.name;
        EXPECT_EQ(desktop.screen_viewers.size(), c.watched_again ? 1u : 0u) << c.name;

        advance(return_wait);
        desktop.supervise_screen_workers();
        EXPECT_EQ(desktop.status == ended_text, !c.watched_again) << c.name;
        EXPECT_EQ(desktop.screen_stop_note == ended_text, !c.watched_again) << c.name << ": in the window too";
        EXPECT_EQ(listed_sharing(desktop, "bob"), c.watched_again) << c.name << ": the sidebar's mark";
        EXPECT_TRUE(desktop.followed_shares.empty()) << c.name;
    }
}

TEST_F(ShareFollowing, TheWordThatAShareEndedGoesOnceItIsBack) {
    Desktop desktop = make_desktop();
    lose_the_stream(desktop);
    advance(return_wait);
    desktop.supervise_screen_workers();
    ASSERT_EQ(desktop.status, ended_text);

    desktop.apply(ResultData::VoiceParticipants{followed_room, {member("carol", true)}});
    EXPECT_EQ(desktop.status, ended_text) << "another member's share is not the one watched";
    desktop.apply(ResultData::VoiceParticipants{followed_room, {member("bob", true)}});
    EXPECT_FALSE(desktop.status);
    EXPECT_FALSE(desktop.screen_stop_note);
    EXPECT_TRUE(desktop.screen_viewers.empty()) << "over, the share is watched again only when asked";

    // What was said since stays; the window's word goes all the same.
    lose_the_stream(desktop);
    advance(return_wait);
    desktop.supervise_screen_workers();
    desktop.status = "Joined voice channel";
    desktop.apply(ResultData::VoiceParticipants{followed_room, {member("bob", true)}});
    EXPECT_EQ(desktop.status, "Joined voice channel");
    EXPECT_FALSE(desktop.screen_stop_note);
}

// Watching the channel again meanwhile ends the following: one viewer, not two.
TEST_F(ShareFollowing, AViewerStartedMeanwhileEndsTheFollowing) {
    Desktop desktop = make_desktop();
    lose_the_stream(desktop);
    desktop.watch_screen_share(followed_room);
    EXPECT_TRUE(desktop.followed_shares.empty());
    desktop.apply(ResultData::VoiceParticipants{followed_room, {member("bob", true)}});
    EXPECT_EQ(desktop.screen_viewers.size(), 1u);
}

}  // namespace
}  // namespace kestrion::gui
