#pragma once
// A floating window that opens beside what it was opened from (window_places.hpp), fits its content up
// to the central panel's size and scrolls what does not fit, grows and shrinks with its content until
// the user resizes it, and stays inside the main window. Ends the window when it goes out of scope.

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

class PlacedWindow {
public:
    PlacedWindow(Desktop& desktop, ViewServices& services, const char* title, WindowRules rules = {});
    ~PlacedWindow();
    PlacedWindow(const PlacedWindow&) = delete;
    PlacedWindow& operator=(const PlacedWindow&) = delete;

    // ImGui::Begin with the placement; true when the content is to be drawn.
    bool begin(bool* open, ImGuiWindowFlags flags = 0);

private:
    void prepare(WindowPlaces::Place& place, bool opening, bool fits_itself);
    void repaint();

    Desktop& desktop_;
    WindowPlaces& places_;
    const char* title_;
    WindowRules rules_;
    bool begun_ = false;
    bool grouped_ = false;
    bool fits_itself_ = false;
    float title_height_ = 0;
    Box room_;               // the most a window may take in this frame
    float min_width_ = 0;
};

}  // namespace kestrion::gui
