// The floating windows front to back, drawn headless with the real fonts and theme: none covers another,
// nor so the title bar (and the close cross) of one behind it; a click on a window that the tiles folded
// (or that another covers) brings it to the end of their order, at its column's end and unfolded, a click
// on any other moves nothing, and a click on a control does what the control does without reordering
// the window it is in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>

#include "layout_scene.hpp"

namespace kestrion::gui {
namespace {

// The windows shown, back to front as drawn.
std::vector<std::string> drawn_order(const Scene& scene) {
    std::vector<std::string> order = scene.places().stacking_order();
    std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
        return scene.places().find(a)->layer < scene.places().find(b)->layer;
    });
    return order;
}

void expect_every_title_bar_in_view(const Scene& scene) {
    const std::vector<std::string> order = drawn_order(scene);
    EXPECT_EQ(order, scene.places().stacking_order()) << "drawn out of their order";
    for (std::size_t behind = 0; behind < order.size(); ++behind) {
        const Box title = title_bar(scene, order[behind].c_str());
        for (std::size_t front = behind + 1; front < order.size(); ++front) {
            const Box covering = scene.window(order[front])->window_box;
            EXPECT_FALSE(overlapping(covering, title))
                << order[front] << " " << describe(covering) << " covers the title bar of " << order[behind] << " "
                << describe(title);
        }
    }
}

void open(Scene& scene, const std::string& title) {
    Desktop& d = scene.desktop();
    if (title == "Server settings") d.server_settings_open = true;
    if (title == "Members") d.members_open = true;
    if (title == "Remote control") d.control_window_open = true;
    if (title == "Voice channel") d.voice_window_open = true;
    if (title == "Screen sharing") d.screen_window_open = true;
    scene.settle();
}

bool covered(const Scene& scene, const std::string& title) {
    const std::vector<std::string> order = scene.places().stacking_order();
    const Box box = scene.window(title)->window_box;
    const auto after = std::find(order.begin(), order.end(), title) + 1;
    return std::any_of(after, order.end(), [&](const std::string& other) {
        return overlapping(scene.window(other)->window_box, box);
    });
}

bool folded(const Scene& scene, const std::string& title) { return scene.places().find(title)->folded; }

TEST(WindowStacking, AClickedWindowTakesTheEndOfTheOrderWhereItWasFolded) {
    struct Case {
        const char* name;
        ImVec2 size;
        std::vector<std::string> opened;   // in this order
        std::vector<std::string> clicked;  // then their title bars, in this order
    };
    const Case cases[] = {
        {"the column at the smallest size", {760, 480}, {"Server settings", "Members", "Remote control"},
         {"Members", "Server settings", "Remote control", "Server settings"}},
        {"Members, then the Voice channel window and Screen sharing", {1040, 700},
         {"Members", "Voice channel", "Screen sharing"}, {"Voice channel", "Members", "Screen sharing"}},
        {"Server settings and the two windows it opens", {1040, 700}, {"Server settings", "Members", "Remote control"},
         {"Server settings", "Members", "Remote control"}},
        {"every window", {1040, 700},
         {"Voice channel", "Screen sharing", "Server settings", "Members", "Remote control"},
         {"Voice channel", "Server settings", "Screen sharing"}},
        {"every window at the smallest size", {760, 480},
         {"Voice channel", "Screen sharing", "Server settings", "Members", "Remote control"},
         {"Voice channel", "Server settings", "Screen sharing", "Remote control"}},
        {"side by side where there is room", {1600, 1000}, {"Server settings", "Members", "Voice channel"},
         {"Server settings", "Members"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(c.size, 24);
        for (const std::string& title : c.opened) open(scene, title);
        expect_windows_apart(scene);
        expect_every_title_bar_in_view(scene);
        for (const std::string& title : c.clicked) {
            SCOPED_TRACE("clicked " + title);
            const std::vector<std::string> order = scene.places().stacking_order();
            std::vector<Box> boxes;
            for (const std::string& shown : order) boxes.push_back(scene.window(shown)->window_box);
            const bool was_hidden = folded(scene, title) || covered(scene, title);
            click_title(scene, title);
            expect_sound_layout(scene);
            expect_windows_apart(scene);
            expect_every_title_bar_in_view(scene);
            if (was_hidden) {
                EXPECT_EQ(scene.places().stacking_order().back(), title);
                EXPECT_FALSE(folded(scene, title));
                EXPECT_GT(scene.window(title)->window_box.height, scene.title_height() + tolerance) << "still folded";
                continue;
            }
            // Nothing hid any of it: nothing moves.
            EXPECT_EQ(scene.places().stacking_order(), order);
            for (std::size_t index = 0; index < order.size(); ++index) {
                EXPECT_TRUE(same_box(scene.window(order[index])->window_box, boxes[index]))
                    << order[index] << " moved to " << describe(scene.window(order[index])->window_box);
            }
        }
    }
}

// At 1040 x 700 Remote control and then Members opened from Server settings leave every control of it
// in reach without a click on it first: none lies under them, each is in its window or within the
// reach of its scroll bar. (Remote control opened last takes its own height, for which Server settings
// folds.)
TEST(WindowStacking, ServerSettingsKeepsEveryControlInReachBesideTheWindowsItOpened) {
    Scene scene({1040, 700}, 24);
    for (const char* title : {"Server settings", "Remote control", "Members"}) open(scene, title);
    int controls = 0;
    for (const auto& item : items_of(scene, "Server settings")) {
        if (item.id == 0) continue;
        ++controls;
        const Box shown = shown_part(item);
        for (const char* other : {"Members", "Remote control"})
            EXPECT_FALSE(overlapping(scene.window(other)->window_box, shown))
                << other << " " << describe(scene.window(other)->window_box) << " covers " << describe(shown);
    }
    EXPECT_GE(controls, 8) << "Members, Remote control, the name, Rename, the invite, the new channel, Delete";
    EXPECT_FALSE(folded(scene, "Server settings"));
    expect_sound_layout(scene);   // what scrolls in it is within the reach of its scroll bar
    expect_windows_apart(scene);
    expect_every_title_bar_in_view(scene);
}

// A click on a control acts as the control does: "Members" in Server settings brings a folded Members
// forward, and Server settings keeps its place in the order.
TEST(WindowStacking, AClickOnAControlReordersNothingOfItsOwnWindow) {
    Scene scene({760, 480}, 24);
    for (const char* title : {"Server settings", "Members", "Remote control"}) open(scene, title);
    ASSERT_TRUE(folded(scene, "Server settings"));
    click_title(scene, "Server settings");
    ASSERT_TRUE(folded(scene, "Members"));
    const auto* members = button_of(scene, "Server settings", "Members");
    ASSERT_NE(members, nullptr);
    const ImVec2 at{members->box.x + members->box.width / 2, members->box.y + members->box.height / 2};
    scene.pointer_frame(at, true);
    scene.pointer_frame(at, false);
    scene.pointer_frame({1, 1}, false);
    scene.settle();
    const std::vector<std::string> order = scene.places().stacking_order();
    EXPECT_EQ(order, (std::vector<std::string>{"Remote control", "Server settings", "Members"}));
    EXPECT_FALSE(folded(scene, "Members"));
    expect_windows_apart(scene);
    expect_every_title_bar_in_view(scene);
}

// A click on the title text of a folded window, held for some frames as a person's click is, opens it
// as its arrow does: at its column's end, over no other window's title bar, and it keeps no place of
// its own through a resize (the toolkit's drag of a window that a click has moved is no move of the
// user's).
TEST(WindowStacking, AClickHeldOnAFoldedTitleOpensItAtItsColumnsEnd) {
    for (const ImVec2 size : {ImVec2{760, 480}, ImVec2{1040, 700}}) {
        SCOPED_TRACE(size_name(size));
        Scene scene(size, 24);
        for (const char* title : {"Voice channel", "Screen sharing", "Server settings", "Members", "Remote control"})
            open(scene, title);
        const std::vector<std::string> order = scene.places().stacking_order();
        const auto folded_one = std::find_if(order.begin(), order.end(), [&](const std::string& title) { return folded(scene, title); });
        ASSERT_NE(folded_one, order.end()) << "nothing folded";
        const std::string title = *folded_one;
        const Box bar = title_bar(scene, title.c_str());
        // On the title text, right of the arrow.
        const ImVec2 at{bar.x + scene.title_height() + 12, bar.y + bar.height / 2};
        for (int frame = 0; frame < 4; ++frame) scene.pointer_frame(at, true);
        scene.pointer_frame(at, false);
        scene.pointer_frame({1, 1}, false);
        scene.settle();
        EXPECT_EQ(scene.places().stacking_order().back(), title);
        EXPECT_FALSE(folded(scene, title));
        EXPECT_FALSE(scene.places().find(title)->user_moved) << title << " taken as moved by the user";
        expect_windows_apart(scene);
        expect_every_title_bar_in_view(scene);
        scene.resize({size.x + 40, size.y + 20});
        scene.settle();
        scene.settle();
        expect_windows_apart(scene);
        expect_every_title_bar_in_view(scene);
    }
}

}  // namespace
}  // namespace kestrion::gui
