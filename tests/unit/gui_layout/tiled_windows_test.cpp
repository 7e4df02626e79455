// The floating windows on every page at the three sizes, drawn headless with the real fonts and theme,
// each alone and several together in the orders a user opens them, then each brought forward by a
// click on its title bar: none lies over another (so every title bar and close cross shows), every
// control of each is in its window or within the reach of its scroll bar, each shows its title bar and
// a few rows (only where one column of them all would not have room for that may the tiles fold some to
// their title bars), and on a page without a message list none lies over what the page shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/views/window_tiles.hpp"
#include "layout_scene.hpp"

namespace kestrion::gui {
namespace {

void open_window(Desktop& d, const std::string& title) {
    if (title == "Server settings") d.server_settings_open = true;
    if (title == "Members") d.members_open = true;
    if (title == "Remote control") d.control_window_open = true;
    if (title == "Voice channel") d.voice_window_open = true;
    if (title == "Screen sharing") d.screen_window_open = true;
    if (title == "Add a server") d.add_server_mode = "join";
}

void close_every_window(Scene& scene) {
    Desktop& d = scene.desktop();
    d.server_settings_open = d.members_open = d.control_window_open = false;
    d.voice_window_open = d.screen_window_open = false;
    d.add_server_mode.reset();
    scene.settle();
}

void expect_each_shows_a_few_rows(const Scene& scene) {
    const std::vector<std::string> shown = scene.places().stacking_order();
    const auto unfolded = std::count_if(shown.begin(), shown.end(),
                                        [&](const std::string& title) { return !scene.places().find(title)->folded; });
    const Box room = scene.places().room(scene.main_window(), ImGui::GetFrameCount());
    // The height the windows of the column at `x` take, from the top of the first to the bottom of the last.
    const auto column_at = [&](float x) {
        float top = room.bottom();
        float bottom = room.y;
        for (const std::string& title : shown) {
            const Box box = scene.window(title)->window_box;
            if (std::abs(box.x - x) > tolerance) continue;
            top = std::min(top, box.y);
            bottom = std::max(bottom, box.bottom());
        }
        return bottom - top;
    };
    EXPECT_FALSE(scene.places().find(shown.back())->folded) << "the newest window folded";
    for (const std::string& title : shown) {
        const WindowPlaces::Place& place = *scene.places().find(title);
        const Box box = scene.window(title)->window_box;
        if (place.folded) {
            // Only where its column has no room for a few rows of it.
            EXPECT_GT(column_at(box.x) + shortest_tile - box.height, room.height + tolerance)
                << title << " folded with room for a few rows of it in " << describe(room) << "\n" << scene.places().describe();
            EXPECT_LE(box.height, place.folded_height + tolerance) << title << " folded " << describe(box);
            continue;
        }
        // Alone beside folded ones, it has what they leave: some rows at least.
        const float least = unfolded == 1 ? scene.title_height() + ImGui::GetFontSize() : shortest_tile;
        EXPECT_GE(box.height + tolerance, std::min(place.own.height, least))
            << title << " " << describe(box) << " of its own " << place.own.height;
    }
}

// Remote control, unfolded, shows its "Emergency stop all" whole wherever its tile has room for the
// button: opened scrolled down to it where the room is too short for the window down to that row.
void expect_emergency_stop_in_view(const Scene& scene) {
    const WindowPlaces::Place* remote = scene.places().find("Remote control");
    ImGuiWindow* window = ImGui::FindWindowByName("Remote control");
    if (remote == nullptr || window == nullptr || remote->folded || remote->user_folded || scene.window("Remote control") == nullptr)
        return;
    const ImGuiID stop = window->GetID("Emergency stop all");
    const auto found = std::find_if(scene.items().begin(), scene.items().end(),
                                    [&](const testing::RecordedItem& item) { return item.id == stop; });
    ASSERT_NE(found, scene.items().end()) << "no Emergency stop all drawn";
    // Among the title bars of five others at 760 x 480 its tile may be shorter than the button itself.
    if (remote->box.height - remote->title < found->box.height + ImGui::GetStyle().WindowPadding.y * 2) return;
    EXPECT_NEAR(found->clip.height, found->box.height, tolerance)
        << "Emergency stop all " << describe(found->box) << " cut to " << describe(found->clip) << " in Remote control "
        << describe(remote->box);
}

void expect_sound_tiles(const Scene& scene, bool page) {
    expect_sound_layout(scene);
    expect_emergency_stop_in_view(scene);
    expect_windows_apart(scene);
    expect_each_shows_a_few_rows(scene);
    if (page) expect_page_in_view(scene);
}

TEST(TiledWindows, NoneOverAnotherOnEveryPageAtEverySizeInEveryOrder) {
    struct Page {
        const char* name;
        Screen screen;
    };
    const Page pages[] = {{"servers", Screen::Home()},
                          {"settings", Screen::Settings()},
                          {"direct messages", Screen::DirectMessages()},
                          {"channel", Screen::Channel(numbered(4))}};
    // In the order they open; a window opened from another opens after it.
    const std::vector<std::vector<std::string>> sets = {
        {"Server settings"},
        {"Voice channel"},
        {"Server settings", "Members", "Remote control"},
        {"Server settings", "Remote control", "Members"},
        {"Members", "Voice channel", "Screen sharing"},
        {"Voice channel", "Screen sharing", "Server settings", "Members", "Remote control"},
        {"Server settings", "Members", "Remote control", "Voice channel", "Screen sharing", "Add a server"},
    };
    for (const ImVec2 size : window_sizes) {
        for (const Page& page : pages) {
            SCOPED_TRACE(size_name(size) + ", " + page.name);
            Scene scene(size, 24);
            scene.desktop().screen = page.screen;
            const bool without_messages = std::string_view(page.name) != "channel";
            for (const auto& set : sets) {
                std::string names;
                for (const std::string& title : set) names += title + "; ";
                SCOPED_TRACE(names);
                for (const std::string& title : set) {
                    open_window(scene.desktop(), title);
                    scene.settle();
                    expect_sound_tiles(scene, without_messages);
                }
                // Each brought forward by a click, from the first opened to the last.
                for (const std::string& title : set) {
                    SCOPED_TRACE("clicked " + title);
                    click_title(scene, title);
                    expect_sound_tiles(scene, without_messages);
                    EXPECT_FALSE(scene.places().find(title)->folded);
                }
                close_every_window(scene);
            }
        }
    }
}

// At 760 x 480 Remote control opens scrolled down to "Emergency stop all"; scrolled back up by the user
// to type its host address, it stays there while the windows are placed again (the status line went).
TEST(TiledWindows, AFieldTypedInStaysInViewWhenTheWindowsArePlacedAgain) {
    Scene scene(window_sizes[0], 24);
    Desktop& d = scene.desktop();
    open_window(d, "Server settings");
    scene.settle();
    open_window(d, "Remote control");
    scene.settle();
    const auto* remote = scene.window("Remote control");
    ASSERT_NE(remote, nullptr);
    ASSERT_GT(remote->scroll_y, 0) << "opened at the top, its safety row below the fold";
    scene.scroll("Remote control", 0);
    scene.settle();
    ImGuiWindow* window = ImGui::FindWindowByName("Remote control");
    const ImGuiID field = window->GetID("##host-address");
    const auto field_item = [&]() -> const testing::RecordedItem* {
        for (const auto& item : scene.items())
            if (item.id == field) return &item;
        return nullptr;
    };
    ASSERT_NE(field_item(), nullptr);
    const ImVec2 at{field_item()->clip.x + field_item()->clip.width / 2, field_item()->clip.y + field_item()->clip.height / 2};
    scene.pointer_frame(at, true);
    scene.pointer_frame(at, false);
    ASSERT_EQ(ImGui::GetActiveID(), field) << "the host address field takes the typing";
    d.status.reset();
    scene.settle();
    ASSERT_NE(field_item(), nullptr);
    EXPECT_NEAR(field_item()->clip.height, field_item()->box.height, tolerance)
        << "the field typed in " << describe(field_item()->box) << " cut to " << describe(field_item()->clip);
}

// What the window publishes says "placing" while a window is still to be placed, so that a tool outside
// the process never takes a placement half done for the layout.
TEST(TiledWindows, ThePublishedPlacesSayPlacingUntilEveryWindowIsPlaced) {
    Scene scene(window_sizes[0], 24);
    scene.desktop().screen = Screen::Channel(numbered(4));
    open_window(scene.desktop(), "Server settings");
    scene.pointer_frame({-1, -1}, false);
    EXPECT_NE(scene.places().describe().find("\nplacing\n"), std::string::npos);
    scene.settle();
    scene.settle();
    EXPECT_EQ(scene.places().describe().find("placing"), std::string::npos) << scene.places().describe();
}

}  // namespace
}  // namespace kestrion::gui
