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

struct WindowRules {
    // The title of the window it is opened from; when that is not shown, the sidebar.
    const char* opened_from = sidebar_opener;
    float min_width = 0;
};

// After the windows of a frame: draws them front to back in their order (the one that opened or was
// brought forward last in front), notes where each is front to back, and brings forward the one a
// click in this frame fell on.
void order_placed_windows(WindowPlaces& places);

// On a page without a message list, which shares the central panel with the floating windows: the
// height of the page's area from the cursor down, out of `height`, that the windows leave it.
float shared_page_height(WindowPlaces& places, float height);
// Inside that area, after the page's content: notes what the content took, for the next frame's share.
void note_shared_page(WindowPlaces& places);

class PlacedWindow {
public:
    PlacedWindow(Desktop& desktop, ViewServices& services, const char* title, WindowRules rules = {});
    ~PlacedWindow();
    PlacedWindow(const PlacedWindow&) = delete;
    PlacedWindow& operator=(const PlacedWindow&) = delete;

    // ImGui::Begin with the placement; true when the content is to be drawn.
    bool begin(bool* open, ImGuiWindowFlags flags = 0);
    // Marks the window's content so far (its last item) as the part with the buttons that open other
    // windows, which the window publishes for tools outside the process; no window lies over it.
    void keep_in_view_above_here();
    // Marks the window's content so far as what it shows whenever it is not folded, however short its
    // tile: a safety control is never below where the window is cut off. Where the room is too short
    // for it, the window is placed scrolled down to it.
    void keep_unscrolled_above_here();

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
    bool can_fold_ = true;    // it has an arrow that folds it to its title bar
    bool size_set_ = false;   // this frame's size is ours, not the toolkit's fit
    bool placing_ = false;    // placed beside its opener or among the tiles in this frame
    ImVec2 given_size_;
    float title_height_ = 0;
    Box room_;                // the windows' room in this frame
    float tallest_ = 0;       // the most height the window may take in this frame
    ImVec2 decoration_;       // the window's size less its content region and scroll bars: title bar, margins
};

}  // namespace kestrion::gui
