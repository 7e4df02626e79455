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

}  // namespace
}  // namespace kestrion::gui
