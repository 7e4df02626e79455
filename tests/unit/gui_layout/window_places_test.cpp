// Where a floating window opens beside what it was opened from, and how it is kept reachable: plain
// arithmetic on boxes, without drawing.
#include <gtest/gtest.h>

#include "gui/views/window_places.hpp"

namespace kestrion::gui {
namespace {

constexpr float gap = 16;
constexpr float title = 32;

TEST(WindowPlaces, OpensBesideItsOpenerOrOverTheCentralPanel) {
    struct Case {
        const char* name;
        Box opener;
        float opener_title;
        float width, height;
        Box area;    // the room for windows: the main window below the status line
        Box placed;
    };
    // The central panel starts right of the rail and the sidebar.
    constexpr float panel_left = 286;
    const Case cases[] = {
        {"beside the sidebar, below the status line", {76, 0, 210, 1000}, 0, 460, 500, {0, 100, 1600, 900},
         {302, 100, 460, 500}},
        {"right of its opener, tops level", {302, 100, 460, 600}, title, 400, 300, {0, 100, 1600, 900},
         {778, 100, 400, 300}},
        {"left of its opener where only the left has room", {900, 100, 300, 880}, title, 300, 200, {0, 100, 1300, 900},
         {584, 100, 300, 200}},
        {"below its opener where neither side has room", {1100, 100, 460, 300}, title, 400, 200, {0, 100, 1600, 900},
         {1100, 416, 400, 200}},
        {"over the panel, cascaded over its opener, where no side has room", {302, 100, 460, 560}, title, 400, 300,
         {0, 100, 1040, 600}, {350, 148, 400, 300}},
        {"over the title bar only where the window is too tall below it", {300, 100, 460, 380}, title, 440, 380,
         {0, 100, 760, 380}, {320, 100, 440, 380}},
        {"wider than the panel: the panel's width, not over the sidebar", {76, 0, 210, 480}, 0, 520, 300,
         {0, 100, 760, 380}, {286, 100, 474, 300}},
        {"wider than the panel and its opener in it: over the opener", {300, 100, 460, 380}, title, 700, 200,
         {0, 100, 760, 380}, {286, 148, 474, 200}},
        {"larger than the panel: the panel's size", {76, 0, 210, 480}, 0, 900, 600, {0, 100, 760, 380},
         {286, 100, 474, 380}},
        {"as tall as the panel: still beside its opener where there is room across", {302, 100, 460, 600}, title, 400,
         1200, {0, 100, 1600, 900}, {778, 100, 400, 900}},
    };
    for (const Case& c : cases) {
        const Box panel{panel_left, c.area.y, c.area.right() - panel_left, c.area.height};
        EXPECT_EQ(place_beside(c.opener, c.opener_title, c.width, c.height, panel, gap), c.placed) << c.name;
    }
}

TEST(WindowPlaces, StaysInsideTheMainWindow) {
    const Box main{0, 0, 760, 480};
    struct Case {
        const char* name;
        Box window;
        float x, y;
    };
    const Case cases[] = {
        {"inside already", {100, 100, 300, 200}, 100, 100},
        {"past the right and bottom edges after a shrink", {1100, 900, 400, 300}, 360, 180},
        {"wider than the main window: its title bar's left end and title stay", {100, 10, 900, 300}, 0, 10},
        {"above the top edge", {10, -50, 300, 200}, 10, 0},
        {"hanging below the bottom edge", {10, 400, 300, 200}, 10, 280},
    };
    for (const Case& c : cases) {
        const Box kept = keep_inside(c.window, main);
        EXPECT_FLOAT_EQ(kept.x, c.x) << c.name;
        EXPECT_FLOAT_EQ(kept.y, c.y) << c.name;
        EXPECT_FLOAT_EQ(kept.height, c.window.height) << c.name;
    }
}

TEST(WindowPlaces, OverlapIsTheCoveredArea) {
    EXPECT_FLOAT_EQ(overlap({0, 0, 10, 10}, {5, 5, 10, 10}), 25);
    EXPECT_FLOAT_EQ(overlap({0, 0, 10, 10}, {10, 0, 10, 10}), 0);   // touching edges cover nothing
    EXPECT_FLOAT_EQ(overlap({0, 0, 10, 10}, {20, 20, 1, 1}), 0);
}

}  // namespace
}  // namespace kestrion::gui
