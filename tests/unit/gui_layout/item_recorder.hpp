#pragma once
// Every item ImGui lays out in a frame, with the window it belongs to: the linker routes the toolkit's
// ItemAdd and Begin through this suite first (cmake/modules/layout_probe.cmake), so each button, field,
// text and spacing item is seen whichever call drew it, without a hook in the views.

#include <string>
#include <vector>

#include "gui/views/window_places.hpp"

namespace kestrion::testing {

struct RecordedItem {
    std::string window;          // the name given to Begin or BeginChild; empty inside a widget (a
                                 // multi-line field's own scrolling area)
    const void* window_key;      // the window's draw list: the same for every item of one window
    unsigned id;                 // 0 for texts, separators and spacing; the widget's id otherwise
    gui::Box box;
    gui::Box clip;               // what its window draws of it: the rest is scrolled away or cut off
    gui::Box window_box;
    float scroll_y;
    float scroll_max_y;
    float scroll_x;
    float scroll_max_x;   // 0 without a horizontal scroll bar: what lies past the edge is out of reach
};

// Records while it lives; one at a time.
class ItemRecorder {
public:
    ItemRecorder();
    ~ItemRecorder();
    ItemRecorder(const ItemRecorder&) = delete;
    ItemRecorder& operator=(const ItemRecorder&) = delete;

    // Forgets what was recorded (call before the frame to keep).
    void clear();
    const std::vector<RecordedItem>& items() const;
    // The title of the window that had the focus (and so was in front) in the frame.
    const std::string& focused_window() const;
};

}  // namespace kestrion::testing
