#pragma once
// Where the floating windows go. A window opens beside the window or panel it was opened from, below
// the status line and over the central panel (over its opener where there is no room beside it, not
// over the rail and the sidebar), and stays inside the main window when that shrinks. The rules are
// plain arithmetic on boxes so that they are tested without drawing; the memory of each window between
// frames lives in `WindowPlaces`, which the views keep for the whole run.

#include <map>
#include <string>
#include <string_view>

namespace kestrion::gui {

// A rectangle in the main window's coordinates, in points.
struct Box {
    float x = 0, y = 0, width = 0, height = 0;
    float right() const { return x + width; }
    float bottom() const { return y + height; }
    friend bool operator==(const Box&, const Box&) = default;
};

// The area of `a` that `b` covers.
float overlap(const Box& a, const Box& b);

// A window of `width` x `height` opened from `opener` (whose own title bar is `opener_title` points
// tall; 0 for a panel). It goes beside the opener where it fits inside `panel` (the central panel's
// room) without covering any of it: right of it with the tops level, right and one title bar lower,
// below it, left of it, left and one title bar lower, the first of those that fits. Where none does, it
// goes over the panel, cascaded one title bar down and right from the opener, which it may then cover
// (the opener's title bar too where the window is taller than the room below it). A window larger than
// the panel gets the panel's size, so that it never reaches over the rail and the sidebar. Returns the
// window's box.
Box place_beside(const Box& opener, float opener_title, float width, float height, const Box& panel, float gap);

// `window` moved, when it must, so that it lies inside `main` (its title bar and close button above
// all: a window larger than `main` keeps its top left there).
Box keep_inside(const Box& window, const Box& main);

// What the views remember of the floating windows from one frame to the next.
class WindowPlaces {
public:
    // The top of the room for windows that open: just below the status line.
    void set_free_top(float y) { free_top_ = y; }
    float free_top() const { return free_top_; }
    // The central panel as drawn, which windows go over rather than over the rail and the sidebar.
    void set_central_panel(const Box& box) { central_panel_ = box; }
    const Box& central_panel() const { return central_panel_; }
    // A panel or window that others are opened from, as it is drawn in this frame.
    void note(std::string_view name, const Box& box, float title, int frame);
    // Brings the named window to the front the next time it is drawn (a second click on what opened it).
    void raise(std::string_view name);

    struct Place {
        Box box;                 // as drawn in `frame`
        float title = 0;         // height of its title bar
        int frame = -1;          // the last frame it was drawn in
        int placing = 0;         // frames left in which it is still put beside its opener
        int opened = -1;         // the frame it opened in
        std::string opener;      // where it was opened from
        Box content;             // the size of its content in `frame` (width and height only)
        bool fit = false;        // fit the content in the next frame
        int fitting = 0;         // frames left in which the toolkit is fitting it
        int fits_in_a_row = 0;   // stops a content that changes with the window's size from refitting for ever
        bool user_sized = false; // the user resized it: it keeps that size
        bool raise = false;
    };
    Place& place(std::string_view name);
    const Place* find(std::string_view name) const;

private:
    std::map<std::string, Place, std::less<>> places_;
    float free_top_ = 0;
    Box central_panel_;
};

}  // namespace kestrion::gui
