// The pages without a message list with floating windows open over them, drawn headless with the real
// fonts and theme at the three sizes: no window covers what the page shows of itself (its buttons,
// lists, choosers and boxes), and what the windows leave it no room for the page scrolls to.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "layout_scene.hpp"

namespace kestrion::gui {
namespace {

TEST(PageRoom, FloatingWindowsLeaveThePagesWithoutAMessageListInView) {
    struct Page {
        const char* name;
        Screen screen;
        bool debug_log = false;
        std::function<void(Desktop&)> emptied = nullptr;
    };
    const Page pages[] = {
        {"servers", Screen::Home()},
        {"servers, none yet", Screen::Home(), false, [](Desktop& d) { d.servers.clear(); }},
        {"direct messages", Screen::DirectMessages()},
        {"direct messages, none yet", Screen::DirectMessages(), false, [](Desktop& d) { d.dm_conversations.clear(); }},
        {"settings", Screen::Settings()},
        {"debug log", Screen::Settings(), true},
    };
    for (const ImVec2 size : window_sizes) {
        for (const Page& page : pages) {
            SCOPED_TRACE(size_name(size) + ", " + page.name);
            Scene scene(size, 24);
            Desktop& d = scene.desktop();
            d.screen = page.screen;
            d.show_debug_log = page.debug_log;
            if (page.emptied) page.emptied(d);
            for (const WindowCase& window : window_cases) {
                if (!placed_in_the_room(window)) continue;
                SCOPED_TRACE(window.title);
                open_case(scene, window);
                expect_sound_layout(scene);
                expect_page_in_view(scene);
            }
            SCOPED_TRACE("every window");
            for (const WindowCase& window : window_cases) {
                if (!placed_in_the_room(window)) continue;
                window.open(d);
                scene.settle();
            }
            expect_sound_layout(scene);
            expect_page_in_view(scene);
        }
    }
}

// A direct conversation of one message opened with the Voice channel window open, at the three sizes:
// its heading, its search field and its one row stay clear of the window, so that it does not look empty.
TEST(PageRoom, AShortConversationKeepsItsHeadingAndRowsClearOfTheWindows) {
    for (const ImVec2 size : window_sizes) {
        SCOPED_TRACE(size_name(size));
        Scene scene(size, 24);
        Desktop& d = scene.desktop();
        d.status.reset();
        d.voice_window_open = true;
        d.screen = Screen::Dm(numbered(6));
        scene.settle();
        scene.settle();
        const auto* voice = scene.window("Voice channel");
        ASSERT_NE(voice, nullptr);
        int shown = 0;
        for (const auto& item : scene.items()) {
            if (item.window.rfind("##page", 0) != 0 && item.window.find("/##page") == std::string::npos &&
                item.window.find("##search") == std::string::npos)
                continue;
            const Box part = shown_part(item);
            if (part.width <= tolerance || part.height <= tolerance) continue;
            ++shown;
            EXPECT_FALSE(overlapping(voice->window_box, part))
                << "Voice channel " << describe(voice->window_box) << " covers " << item.window << " item " << item.id
                << " " << describe(part);
        }
        EXPECT_GT(shown, 0) << "the conversation shows nothing";
    }
}

}  // namespace
}  // namespace kestrion::gui
