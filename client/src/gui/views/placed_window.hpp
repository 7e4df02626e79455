#pragma once
// A floating window that opens beside what it was opened from (window_places.hpp), takes its own size
// (its content's, or the one the user gave it) as far as the windows' room allows and scrolls what does
// not fit, is placed again, with the others, for every room and whenever a window opens or closes, and
// never leaves the room. Ends the window when it goes out of scope.

#include <imgui.h>

#include "gui/views/window_places.hpp"

namespace kestrion::gui {

class Desktop;
struct ViewServices;

// The sidebar's name among the openers; windows opened from a panel open beside it.
inline constexpr const char* sidebar_opener = "sidebar";

struct WindowRules {
    // The title of the window it is opened from; when that is not shown, the sidebar.
    const char* opened_from = sidebar_opener;
    float min_width = 0;
};

// After the windows of a frame: brings the windows just placed to the front in the order they opened,
// the newest frontmost, and notes where each window is front to back.
void order_placed_windows(WindowPlaces& places);

class PlacedWindow {
public:
    PlacedWindow(Desktop& desktop, ViewServices& services, const char* title, WindowRules rules = {});
    ~PlacedWindow();
    PlacedWindow(const PlacedWindow&) = delete;
    PlacedWindow& operator=(const PlacedWindow&) = delete;

    // ImGui::Begin with the placement; true when the content is to be drawn.
    bool begin(bool* open, ImGuiWindowFlags flags = 0);
    // Marks the window's content so far (its last item) as what the windows opened from it leave in
    // view: the buttons that open them, so that a window opened over it never hides them.
    void keep_in_view_above_here();

private:
    void prepare(WindowPlaces::Place& place, bool opening);
    void learn_own_size(WindowPlaces::Place& place, ImVec2 content);
    static void take_users_size(WindowPlaces::Place& place, ImVec2 size);
    void repaint();

    Desktop& desktop_;
    WindowPlaces& places_;
    const char* title_;
    WindowRules rules_;
    bool begun_ = false;
    bool grouped_ = false;
    bool fits_itself_ = false;
    bool size_set_ = false;   // this frame's size is ours, not the toolkit's fit
    ImVec2 given_size_;
    float title_height_ = 0;
    Box room_;                // the windows' room in this frame
    float tallest_ = 0;       // the most height the window may take in this frame
    ImVec2 decoration_;       // the window's size less its content region and scroll bars: title bar, margins
};

}  // namespace kestrion::gui
