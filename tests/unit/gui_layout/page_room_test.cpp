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

constexpr const char* floating_windows[] = {"Server settings", "Members", "Remote control", "Voice channel",
                                            "Screen sharing", "Add a server"};

// The part of the item that its window shows.
Box shown_part(const testing::RecordedItem& item) {
    const float left = std::max(item.box.x, item.window_box.x);
    const float top = std::max(item.box.y, item.window_box.y);
    const float right = std::min(item.box.right(), item.window_box.right());
    const float bottom = std::min(item.box.bottom(), item.window_box.bottom());
    return {left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)};
}

void expect_page_in_view(const Scene& scene) {
    int shown = 0;
    for (const auto& item : items_of(scene, "##page")) {
        const Box part = shown_part(item);
        if (part.width <= tolerance || part.height <= tolerance) continue;
        ++shown;
        for (const char* title : floating_windows) {
            const auto* window = scene.window(title);
            if (window == nullptr) continue;
            EXPECT_FALSE(overlapping(window->window_box, part))
                << title << " " << describe(window->window_box) << " covers the page's item " << item.id << " "
                << describe(part);
        }
    }
    EXPECT_GT(shown, 0) << "the page shows nothing";
}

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
