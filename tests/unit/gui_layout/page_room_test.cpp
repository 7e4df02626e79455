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

// The items of a conversation that show: its heading and rows and its search field.
std::vector<Box> conversation_parts(const Scene& scene) {
    std::vector<Box> parts;
    for (const auto& item : scene.items()) {
        if (item.window.rfind("##page", 0) != 0 && item.window.find("/##page") == std::string::npos &&
            item.window.find("##search") == std::string::npos)
            continue;
        const Box part = shown_part(item);
        if (part.width > tolerance && part.height > tolerance) parts.push_back(part);
    }
    return parts;
}

// A direct conversation of one message and a window, at the three sizes, whichever the user asked for
// last shows: opened with the Voice channel window open, or with it, the conversation's heading, search
// field and one row stay clear of the window, so that it does not look empty; Server settings opened
// over it keeps its own height, over the row where the room below the search field needs it.
TEST(PageRoom, AShortConversationAndAWindowShowWhicheverWasAskedForLast) {
    struct Case {
        const char* name;
        const char* window;
        void (*ask)(Scene&);
        bool conversation_clear;
    };
    const Case cases[] = {
        {"opened with the Voice channel window", "Voice channel",
         [](Scene& scene) {
             scene.desktop().voice_window_open = true;
             scene.desktop().screen = Screen::Dm(numbered(6));
             scene.settle();
         },
         true},
        {"opened while the Voice channel window is open", "Voice channel",
         [](Scene& scene) {
             scene.desktop().voice_window_open = true;
             scene.settle();
             scene.desktop().screen = Screen::Dm(numbered(6));
             scene.settle();
         },
         true},
        {"Server settings opened over it", "Server settings",
         [](Scene& scene) {
             scene.desktop().screen = Screen::Dm(numbered(6));
             scene.settle();
             scene.desktop().server_settings_open = true;
             scene.settle();
         },
         false},
    };
    for (const ImVec2 size : window_sizes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(size_name(size) + ", " + c.name);
            Scene scene(size, 24);
            scene.desktop().status.reset();
            c.ask(scene);
            scene.settle();
            const auto* window = scene.window(c.window);
            ASSERT_NE(window, nullptr);
            const std::vector<Box> parts = conversation_parts(scene);
            ASSERT_FALSE(parts.empty()) << "the conversation shows nothing";
            if (c.conversation_clear) {
                for (const Box& part : parts) {
                    EXPECT_FALSE(overlapping(window->window_box, part))
                        << c.window << " " << describe(window->window_box) << " covers " << describe(part);
                }
                continue;
            }
            // Whole, or reaching up past the row to the search field's bottom, as far as the room goes.
            float rows_top = size.y;
            for (const auto& item : scene.items()) {
                if (item.window.rfind("##page", 0) == 0 || item.window.find("/##page") != std::string::npos)
                    rows_top = std::min(rows_top, shown_part(item).y);
            }
            EXPECT_TRUE(window->scroll_max_y <= 0 || window->window_box.y <= rows_top)
                << c.window << " " << describe(window->window_box) << " cut short below the conversation's top at "
                << rows_top;
        }
    }
}

}  // namespace
}  // namespace kestrion::gui
