// Every floating window drawn headless with the real fonts and theme at the three window sizes, opened
// as a user opens it and through every resize between the sizes: it lies over the central panel below
// the status line, beside the window it was opened from or, without room there, among the tiles of all
// windows, never over it; it is placed at each size as if it opened at that size; what the user did to
// it holds where the room allows; and the Voice channel window keeps the composer in reach.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "layout_scene.hpp"

namespace kestrion::gui {
namespace {

TEST(LayoutTable, EveryWindowOpensInsideBesideItsOpenerAndBelowTheStatusLine) {
    for_each_case([&](Scene& scene, ImVec2 size) {
        for (const WindowCase& window : window_cases) {
            SCOPED_TRACE(window.title);
            open_case(scene, window);
            expect_sound_layout(scene);

            const auto* shown = scene.window(window.title);
            ASSERT_NE(shown, nullptr) << "not drawn";
            // Over the central panel below the status line, however wide its content: never over the
            // rail, the sidebar, the top bar or the status line.
            if (placed_in_the_room(window)) expect_in_the_room(scene, window, shown->window_box);
            if (!window.opener) continue;
            const auto* opener = scene.window(window.opener);
            ASSERT_NE(opener, nullptr);
            // Beside its opener, or where the room has no such place among the tiles of all windows:
            // never over any of it.
            const bool tiled = scene.places().find(window.title)->tiled;
            EXPECT_FALSE(overlapping(shown->window_box, opener->window_box))
                << "covers " << window.opener << " " << describe(opener->window_box) << " with "
                << describe(shown->window_box) << (tiled ? " among the tiles" : "");
            EXPECT_TRUE(!tiled || size.x < 1600) << "tiled with room for all beside";
        }
    });
}

// A window closed by its cross leaves its room to the others in the frame that closes it: none is
// drawn a frame later where it stood beside the closed one (the pointer, already on its way to one of
// its buttons, would find it gone a frame later).
TEST(LayoutTable, AWindowClosedByItsCrossLeavesItsRoomAtOnce) {
    for_each_case([&](Scene& scene, ImVec2) {
        Desktop& d = scene.desktop();
        d.voice_window_open = true;
        scene.settle();
        const Box alone = scene.window("Voice channel")->window_box;
        d.screen_window_open = true;
        scene.settle();
        const Box shared = scene.window("Screen sharing")->window_box;
        const ImVec2 cross{shared.x + shared.width - scene.title_height() / 2 - 2, shared.y + scene.title_height() / 2};
        scene.pointer_frame(cross, true);
        scene.pointer_frame(cross, false);
        ASSERT_FALSE(d.screen_window_open) << "the cross at " << cross.x << "," << cross.y << " closed nothing";
        scene.pointer_frame({1, 1}, false);   // the first frame without it
        EXPECT_TRUE(same_box(scene.window("Voice channel")->window_box, alone))
            << describe(scene.window("Voice channel")->window_box) << " instead of " << describe(alone);
        scene.settle();
        d.voice_window_open = false;
        scene.settle();
    });
}

TEST(LayoutTable, EveryResizePlacesTheWindowsAsIfTheyOpenedAtThatSize) {
    const std::vector<std::vector<ImVec2>> sequences = {
        {{1040, 700}, {760, 480}, {1600, 1000}, {1040, 700}},
        {{1600, 1000}, {760, 480}, {1040, 700}, {1600, 1000}},
        {{760, 480}, {1600, 1000}, {1040, 700}, {760, 480}},
    };
    for (const WindowCase& window : window_cases) {
        if (!placed_in_the_room(window)) continue;
        SCOPED_TRACE(window.title);
        // Where each opens at each size, and its opener with it.
        std::map<std::string, std::pair<Box, Box>> opened;
        for (const ImVec2 size : window_sizes) {
            Scene fresh(size, 24);
            open_case(fresh, window);
            const Box opener = window.opener ? fresh.window(window.opener)->window_box : Box{};
            opened[size_name(size)] = {fresh.window(window.title)->window_box, opener};
        }
        for (const auto& sequence : sequences) {
            Scene scene(sequence.front(), 24);
            open_case(scene, window);
            for (const ImVec2 size : sequence) {
                SCOPED_TRACE("resized to " + size_name(size));
                scene.resize(size);
                scene.settle();
                expect_sound_layout(scene);
                const auto* shown = scene.window(window.title);
                ASSERT_NE(shown, nullptr);
                expect_in_the_room(scene, window, shown->window_box);
                const auto& [box, opener_box] = opened[size_name(size)];
                EXPECT_TRUE(same_box(shown->window_box, box))
                    << describe(shown->window_box) << ", opened at this size " << describe(box);
                if (window.opener) {
                    EXPECT_TRUE(same_box(scene.window(window.opener)->window_box, opener_box))
                        << window.opener << " " << describe(scene.window(window.opener)->window_box)
                        << ", opened at this size " << describe(opener_box);
                }
            }
        }
    }
}

TEST(LayoutTable, WhatTheUserDidToAWindowHoldsWhereTheRoomAllowsAndComesBackWithTheRoom) {
    const WindowCase server_settings = window_cases[0];
    const WindowCase voice = window_cases[3];
    Scene scene({1600, 1000}, 24);
    Desktop& d = scene.desktop();
    d.voice_window_open = true;
    d.server_settings_open = true;
    scene.settle();
    scene.move_window("Server settings", {900, 300});
    scene.settle();
    scene.size_window("Server settings", {520, 400});
    scene.settle();
    const Box left = scene.window("Server settings")->window_box;
    EXPECT_TRUE(same_box(left, {900, 300, 520, 400})) << describe(left);
    for (const ImVec2 size : {ImVec2{760, 480}, ImVec2{1040, 700}, ImVec2{1600, 1000}}) {
        SCOPED_TRACE(size_name(size));
        scene.resize(size);
        scene.settle();
        expect_sound_layout(scene);
        const Box shown = scene.window("Server settings")->window_box;
        expect_in_the_room(scene, server_settings, shown);
        expect_in_the_room(scene, voice, scene.window("Voice channel")->window_box);
        // As large as the room allows, moved no more than it must.
        const Box room = scene.places().room(scene.main_window(), ImGui::GetFrameCount());
        EXPECT_FLOAT_EQ(shown.width, std::min(520.0f, room.width));
        EXPECT_FLOAT_EQ(shown.height, std::min(400.0f, room.height));
        EXPECT_FLOAT_EQ(shown.x, std::min(900.0f, room.right() - shown.width));
        EXPECT_FLOAT_EQ(shown.y, std::min(300.0f, room.bottom() - shown.height));
    }
    EXPECT_TRUE(same_box(scene.window("Server settings")->window_box, left));
}

TEST(LayoutTable, AWindowOpenedFromServerSettingsLeavesItsButtonsInReach) {
    for (const ImVec2 size : window_sizes) {
        SCOPED_TRACE(size_name(size));
        Scene scene(size, 24);
        Desktop& d = scene.desktop();
        d.server_settings_open = true;
        scene.settle();
        // Remote control names the Members button ("Open Members once…"): both stay in reach however
        // the two windows are opened.
        d.control_window_open = true;
        scene.settle();
        d.members_open = true;
        scene.settle();
        // Where the room is too short for three windows the tiles fold Server settings, whose title bar
        // shows them again.
        if (scene.places().find("Server settings")->folded) {
            EXPECT_LT(size.x, 1040) << "folded with room for all";
            click_title(scene, "Server settings");
        }
        for (const char* label : {"Members", "Remote control"}) {
            const auto* button = button_of(scene, "Server settings", label);
            ASSERT_NE(button, nullptr) << label;
            for (const char* opened : {"Members", "Remote control"}) {
                EXPECT_FALSE(overlapping(scene.window(opened)->window_box, shown_part(*button)))
                    << opened << " " << describe(scene.window(opened)->window_box) << " covers " << label << " "
                    << describe(button->box);
            }
        }
    }
}

TEST(LayoutTable, TheVoiceWindowLeavesTheComposerInReachAtEverySize) {
    const WindowCase voice = window_cases[3];
    for (const ImVec2 size : window_sizes) {
        SCOPED_TRACE(size_name(size));
        Scene scene(size, 24);
        scene.desktop().voice_window_open = true;
        scene.settle();
        const Box shown = scene.window("Voice channel")->window_box;
        expect_in_the_room(scene, voice, shown);
        // The text box, "+" and "Send": every item of the composer.
        int composer_items = 0;
        for (const auto& item : scene.items()) {
            if (item.window != "##central" || item.box.y < scene.places().composer_top() - tolerance) continue;
            ++composer_items;
            EXPECT_FALSE(overlapping(shown, item.box)) << describe(shown) << " covers " << describe(item.box);
        }
        EXPECT_GE(composer_items, 3);
    }
}

}  // namespace
}  // namespace kestrion::gui
