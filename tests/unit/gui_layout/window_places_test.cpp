// Where a floating window opens beside what it was opened from, where all share the room as tiles
// instead, and how it is kept reachable: plain arithmetic on boxes, without drawing.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "gui/views/window_places.hpp"

namespace kestrion::gui {
namespace {

constexpr float gap = 16;
constexpr float title = 32;

TEST(WindowPlaces, OpensBesideItsOpenerOrNowhere) {
    struct Case {
        const char* name;
        OnScreen opener;
        float width, height;
        Box area;    // the room for windows: the main window below the status line
        std::optional<Box> placed;   // none: no place clear of the opener
    };
    // The central panel starts right of the rail and the sidebar.
    constexpr float panel_left = 286;
    const OnScreen sidebar_1000{{76, 0, 210, 1000}, 0, 0};
    const OnScreen sidebar_480{{76, 0, 210, 480}, 0, 0};
    const Case cases[] = {
        {"beside the sidebar, below the status line", sidebar_1000, 460, 500, {0, 100, 1600, 900}, Box{302, 100, 460, 500}},
        {"right of its opener, tops level", {{302, 100, 460, 600}, title, title}, 400, 300, {0, 100, 1600, 900},
         Box{778, 100, 400, 300}},
        {"left of its opener where only the left has room", {{900, 100, 300, 880}, title, title}, 300, 200,
         {0, 100, 1300, 900}, Box{584, 100, 300, 200}},
        {"below its opener where neither side has room", {{1100, 100, 460, 300}, title, title}, 400, 200,
         {0, 100, 1600, 900}, Box{1100, 416, 400, 200}},
        {"nowhere where no side has room: never over the opener", {{302, 100, 460, 560}, title, title}, 400, 300,
         {0, 100, 1040, 600}, std::nullopt},
        {"nowhere over the buttons its opener keeps in view either", {{302, 100, 460, 560}, title, 110}, 400, 300,
         {0, 100, 1040, 600}, std::nullopt},
        {"nowhere where the room ends sooner", {{300, 100, 460, 380}, title, 110}, 440, 380, {0, 100, 760, 380},
         std::nullopt},
        {"nowhere where not even the title bar leaves room", {{300, 100, 460, 200}, title, title}, 440, 200,
         {0, 100, 760, 150}, std::nullopt},
        {"wider than the panel: the panel's width, not over the sidebar", sidebar_480, 520, 300, {0, 100, 760, 380},
         Box{286, 100, 474, 300}},
        {"wider than the panel and its opener in it: nowhere", {{300, 100, 460, 380}, title, title}, 700, 200,
         {0, 100, 760, 380}, std::nullopt},
        {"larger than the panel: the panel's size", sidebar_480, 900, 600, {0, 100, 760, 380}, Box{286, 100, 474, 380}},
        {"as tall as the panel: still beside its opener where there is room across", {{302, 100, 460, 600}, title, title},
         400, 1200, {0, 100, 1600, 900}, Box{778, 100, 400, 900}},
    };
    for (const Case& c : cases) {
        const Box panel{panel_left, c.area.y, c.area.right() - panel_left, c.area.height};
        EXPECT_EQ(place_beside(c.opener, {}, c.width, c.height, panel, gap), c.placed) << c.name;
    }
}

TEST(WindowPlaces, OpensClearOfTheWindowsOpenedBeforeIt) {
    const OnScreen settings{{302, 101, 460, 300}, title, 94};
    const OnScreen members{{778, 101, 224, 84}, title, title};
    // Right of its opener is taken: below it.
    EXPECT_EQ(place_beside(settings, std::vector{members}, 550, 490, {286, 101, 1314, 899}, gap),
              (Box{302, 417, 550, 490}));
    // Right of a tall opener is taken and below it there is no room: below the earlier window.
    const OnScreen tall_settings{{302, 101, 460, 556}, title, 94};
    EXPECT_EQ(place_beside(tall_settings, std::vector{members}, 440, 530, {286, 101, 1314, 899}, gap),
              (Box{778, 201, 440, 530}));
    // No room beside anything: no place, never over the window opened before it.
    const OnScreen small_settings{{300, 140, 460, 130}, title, 94};
    const OnScreen members_below{{300, 286, 215, 85}, title, title};
    const Box room{286, 140, 474, 340};
    EXPECT_EQ(place_beside(small_settings, std::vector{members_below}, 474, 600, room, gap), std::nullopt);
    // Below it where a shorter window fits there.
    EXPECT_EQ(place_beside(small_settings, std::vector{members_below}, 230, 85, room, gap), (Box{300, 387, 230, 85}));
    // Opened from the sidebar, whose right another window took: below that one, not down at the room's
    // bottom, which "below the sidebar" would be.
    const OnScreen sidebar{{76, 0, 210, 700}, 0, 0};
    const Box room_1040{286, 101, 754, 599};
    const OnScreen members_top{{302, 101, 433, 85}, title, 77};
    EXPECT_EQ(place_beside(sidebar, std::vector{members_top}, 382, 215, room_1040, gap), (Box{302, 202, 382, 215}));
    // Beside it rather than below it where below the room's bottom would close the gap between the two.
    const OnScreen voice_low{{302, 281, 382, 215}, title, 207};
    EXPECT_EQ(place_beside(sidebar, std::vector{voice_low}, 336, 202, room_1040, gap), (Box{700, 281, 336, 202}));
}

TEST(WindowPlaces, AllShareTheRoomAsTilesWhereOneFindsNoPlace) {
    struct Case {
        const char* name;
        OnScreen sidebar;
        std::vector<PlannedWindow> windows;   // in the order they opened
        Box room;
        std::vector<Box> boxes;
        bool tiled;
        std::vector<bool> folded;
    };
    const OnScreen sidebar_1000{{76, 0, 210, 1000}, 0, 0};
    const OnScreen sidebar_480{{76, 0, 210, 480}, 0, 0};
    const PlannedWindow settings{.opener = -1, .width = 474, .height = 400, .title = title};
    const PlannedWindow members{.opener = 0, .width = 300, .height = 400, .title = title};
    const PlannedWindow remote{.opener = 0, .width = 440, .height = 400, .title = title};
    const PlannedWindow narrow{.opener = -1, .width = 360, .height = 300, .title = title};
    PlannedWindow moved_members = members;
    moved_members.fixed = Box{500, 300, 200, 96};
    const Case cases[] = {
        {"each beside its opener where there is room", sidebar_1000,
         {{.opener = -1, .width = 460, .height = 500, .title = title}, members}, {286, 100, 1314, 900},
         {{302, 100, 460, 500}, {778, 100, 300, 400}}, false, {false, false}},
        {"the newest gets its own height but for a few rows of the window it was opened from", sidebar_480,
         {settings, members}, {286, 96, 474, 300}, {{286, 96, 474, 90}, {286, 194, 300, 202}}, true, {false, false}},
        {"the other older ones fold for the newest, newest lowest", sidebar_480, {settings, members, remote},
         {286, 96, 474, 300}, {{286, 96, 474, 90}, {286, 194, 300, title}, {286, 234, 440, 162}}, true,
         {false, true, false}},
        {"at 760 x 480 too", sidebar_480, {settings, members, remote}, {286, 140, 474, 232},
         {{286, 140, 474, 90}, {286, 238, 300, title}, {286, 278, 440, 94}}, true, {false, true, false}},
        {"side by side where the room is wide enough for two columns, the newest whole", sidebar_1000,
         {narrow, narrow, narrow}, {286, 100, 754, 400}, {{302, 100, 360, 196}, {302, 304, 360, 196}, {678, 100, 360, 300}},
         true, {false, false, false}},
        {"a window the user moved keeps its place, and the tiles keep clear of it", sidebar_480,
         {settings, moved_members, remote}, {286, 96, 474, 300},
         {{286, 96, 474, 90}, {500, 300, 200, 96}, {286, 194, 440, 90}}, true, {false, false, false}},
    };
    for (const Case& c : cases) {
        const WindowPlan plan = plan_windows(c.sidebar, c.windows, c.room, gap);
        EXPECT_EQ(plan.boxes, c.boxes) << c.name;
        EXPECT_EQ(plan.tiled, c.tiled) << c.name;
        EXPECT_EQ(plan.folded, c.folded) << c.name;
    }
}

TEST(WindowPlaces, StaysInsideItsRoom) {
    const Box room{286, 100, 474, 380};
    struct Case {
        const char* name;
        Box window;
        float x, y;
    };
    const Case cases[] = {
        {"inside already", {300, 120, 300, 200}, 300, 120},
        {"past the right and bottom edges after a shrink", {1100, 900, 400, 300}, 360, 180},
        {"wider than the room: its title bar's left end and title stay", {100, 10, 900, 300}, 286, 100},
        {"over the top bar", {300, 14, 300, 200}, 300, 100},
        {"over the sidebar", {209, 200, 300, 200}, 286, 200},
        {"hanging below the bottom edge", {300, 400, 300, 200}, 300, 280},
    };
    for (const Case& c : cases) {
        const Box kept = keep_within(c.window, room);
        EXPECT_FLOAT_EQ(kept.x, c.x) << c.name;
        EXPECT_FLOAT_EQ(kept.y, c.y) << c.name;
        EXPECT_FLOAT_EQ(kept.height, c.window.height) << c.name;
    }
}

TEST(WindowPlaces, TheRoomIsTheCentralPanelBelowTheStatusLineAndAboveTheComposer) {
    const Box main{0, 0, 1040, 700};
    WindowPlaces places;
    EXPECT_EQ(places.room(main, 0), main) << "before the panels are drawn";
    places.set_central_panel({286, 0, 754, 700});
    places.set_free_top(96);
    places.set_composer_top(600);
    EXPECT_EQ(places.room(main, 0), (Box{286, 96, 754, 504}));
    // A main window that has just shrunk, drawn with the panel and composer of the frame before.
    EXPECT_EQ(places.room({0, 0, 760, 480}, 0), (Box{286, 96, 474, 384}));
    places.set_composer_top(700);
    EXPECT_EQ(places.room(main, 0), (Box{286, 96, 754, 604})) << "a page without a composer";
}

// On a conversation the room starts below its search field and heading, wherever a status line of one
// or two rows put them, as far as the windows shown leave it a few rows of each; a short conversation's
// rows stay clear too, but of the window the user opened after the conversation, which keeps its own
// height over them (as it was placed).
TEST(WindowPlaces, OnAConversationTheRoomStartsBelowItsOwnControls) {
    const Box main{0, 0, 760, 480};
    constexpr int conversation_shown = 5;
    constexpr int before = conversation_shown - 3, after = conversation_shown + 2;
    struct Case {
        const char* name;
        float status_bottom, controls_bottom;
        float rows_bottom;                // 0: its rows do not all fit
        std::vector<float> own_heights;   // as placed, of the windows shown, the newest last
        int newest_ordered;               // the frame the newest opened in
        float top;
        bool newest_folded = false;       // folded by the user
    };
    const Case cases[] = {
        {"a status line of one row, no window", 96, 170, 0, {}, after, 170},
        {"a status line of two rows, no window", 122, 196, 0, {}, after, 196},
        {"two rows, one window, however tall", 122, 196, 0, {250}, after, 196},
        {"one row, three windows: as far up as a few rows of each need", 96, 170, 0, {60, 60, 60}, after, 114},
        {"one row, five windows: no further than the status line", 96, 170, 0, {85, 85, 85, 85, 85}, after, 96},
        {"short rows shown after the window: they stay clear", 96, 170, 300, {250}, before, 300},
        {"short rows shown in the frame the window opened: they stay clear", 96, 170, 300, {250}, conversation_shown,
         300},
        {"a window opened after the rows: its own height over them", 96, 170, 300, {150}, after, 250},
        {"a tall window opened after the rows: over them, never over the controls", 96, 170, 300, {250}, after, 170},
        {"two windows, the newest opened after the rows: a few rows of the other", 96, 170, 300, {60, 120}, after, 182},
        {"the newest folded by the user: only its title bar's share", 96, 170, 300, {250}, after, 300, true},
    };
    for (const Case& c : cases) {
        WindowPlaces places;
        places.set_central_panel({286, 0, 474, 480});
        places.set_free_top(c.status_bottom);
        places.set_controls_bottom(c.controls_bottom);
        places.show_conversation(1, conversation_shown);
        if (c.rows_bottom > 0) places.keep_clear_down_to(c.rows_bottom);
        places.set_composer_top(400);
        for (std::size_t index = 0; index < c.own_heights.size(); ++index) {
            WindowPlaces::Place& place = places.place("window " + std::to_string(index));
            place.title = title;
            place.frame = 1;
            const bool newest = index + 1 == c.own_heights.size();
            place.ordered = newest ? c.newest_ordered : static_cast<int>(index);
            place.placed_height = c.own_heights[index];
            place.user_folded = newest && c.newest_folded;
        }
        EXPECT_EQ(places.room(main, 1).y, c.top) << c.name;
    }
}

TEST(WindowPlaces, APageWithoutAMessageListKeepsItsContentOutOfTheWindowsRoom) {
    // 1040 x 700 below the status line: the page's area and the windows' room over the central panel.
    const Box room{286, 100, 754, 600};
    const Box area{302, 100, 722, 600};
    const OnScreen sidebar{{76, 0, 210, 700}, 0, 0};
    const PlannedWindow voice{.opener = -1, .width = 382, .height = 215, .title = title};
    const PlannedWindow tall{.opener = -1, .width = 460, .height = 600, .title = title};
    const PlannedWindow settings{.opener = -1, .width = 440, .height = 500, .title = title};
    const PlannedWindow members{.opener = 0, .width = 400, .height = 300, .title = title};
    struct Case {
        const char* name;
        float content_width, content_height;
        std::vector<PlannedWindow> windows;
        Box room;
        float page_bottom;
    };
    const Case cases[] = {
        {"beside a narrow page, which keeps its area", 280, 130, {voice}, {598, 100, 442, 600}, 700},
        {"below a page too wide for it beside", 700, 200, {voice}, {286, 316, 754, 384}, 300},
        {"the page gives way to a window taller than what is left below it", 700, 500, {voice},
         {286, 485, 754, 215}, 469},
        {"but keeps a third of itself above a window as tall as the room", 700, 500, {tall}, {286, 300, 754, 400}, 284},
        {"a page shorter than that keeps all of it", 700, 40, {tall}, {286, 156, 754, 544}, 140},
        {"beside a narrow page at their widths, one over another, rather than the page cut short", 280, 130,
         {settings, members}, {598, 100, 442, 600}, 700},
    };
    for (const Case& c : cases) {
        const PageShare shared =
            share_with_page(room, {area, c.content_width, c.content_height}, sidebar, c.windows, gap);
        EXPECT_EQ(shared.room, c.room) << c.name;
        EXPECT_FLOAT_EQ(shared.page_bottom, c.page_bottom) << c.name;
    }
}

TEST(WindowPlaces, OverlapIsTheCoveredArea) {
    EXPECT_FLOAT_EQ(overlap({0, 0, 10, 10}, {5, 5, 10, 10}), 25);
    EXPECT_FLOAT_EQ(overlap({0, 0, 10, 10}, {10, 0, 10, 10}), 0);   // touching edges cover nothing
    EXPECT_FLOAT_EQ(overlap({0, 0, 10, 10}, {20, 20, 1, 1}), 0);
}

}  // namespace
}  // namespace kestrion::gui
