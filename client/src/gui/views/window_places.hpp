#pragma once
// Where the floating windows go. Their room is the central panel below the top bar and the status
// line and above the composer: never the rail, the sidebar, the rows that report what happens or where
// the user writes. A window opens beside the window or panel it was opened from, or, without room
// there, over the windows below the parts of them that must stay in view (their title bars, and the
// buttons they keep in view); where no such place is left, all of them stack in one column. Whenever the
// room changes or a window opens or closes, they are placed again as if they opened then, at their own
// sizes where the room allows.
// The rules are plain arithmetic on boxes so that they are tested without drawing; the memory of each
// window between frames lives in `WindowPlaces`, which the views keep for the whole run.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// A panel (no title bar) or a floating window as drawn: what a window is opened from, or one already
// open beside which it opens.
struct OnScreen {
    Box box;
    float title = 0;   // the height of its title bar; 0 for a panel
    float kept = 0;    // from its top, what a window opened from it leaves in view: at least the title bar
};

// The room of the floating windows: over the central panel (`panel`) from `top` down to `bottom`.
Box window_room(const Box& panel, float top, float bottom);

// From its top, the part of a window that no other window placed beside it covers: its title bar and
// the buttons it keeps in view; nothing of a panel.
Box controls_of(const OnScreen& window);

// A window of `width` x `height` opened from `opener`, in `room`, where the windows that opened before it
// (`earlier`) are. It goes beside the opener where it fits without covering any of it or of them: right
// of it with the tops level, right and one title bar lower, below it, left of it, left and one title bar
// lower, then below or right of an earlier window, the first of those that fits. Where none does, it
// goes over them, as high as leaves their controls in view (the opener's cascaded right of its left
// edge), no taller than the room there and not shorter than a few rows. A window larger than the room
// gets the room's size. Returns the window's box, or nothing where no place leaves every control in view.
std::optional<Box> place_beside(const OnScreen& opener, std::span<const OnScreen> earlier, float width, float height,
                                const Box& room, float gap);

// A floating window as the plan of all of them sees it.
struct PlannedWindow {
    int opener = -1;          // the index of the earlier window it was opened from; -1 for the sidebar
    float width = 0;          // its own size, as the room allows
    float height = 0;
    float title = 0;          // the height of its title bar
    float kept = 0;           // from its top, what the windows placed after it leave in view
    std::optional<Box> fixed; // where the user moved it, which it keeps
};

struct WindowPlan {
    std::vector<Box> boxes;   // one per window, in the order given
    bool stacked = false;
};

// Where the open windows go, given in the order they opened: each beside its opener as `place_beside`
// has it (the first window's opener is `sidebar`). Where any of them finds no place there, they all
// stack in one column at the room's left edge, each below the title bar of the one before it (below its
// controls, for a window that opened a later one, where that leaves the lowest window a few rows) and as
// tall as its own height and the room allow: with the newest in front, every title bar and close button
// stays in view.
WindowPlan plan_windows(const OnScreen& sidebar, std::span<const PlannedWindow> windows, const Box& room, float gap);

// `window` moved the least that puts it inside `room`; a window larger than the room keeps its top
// left at the room's top left, so that its title bar and close button stay in reach.
Box keep_within(const Box& window, const Box& room);

// What the views remember of the floating windows from one frame to the next.
class WindowPlaces {
public:
    // The top of the windows' room: just below the status line (and the sharing banner while shown).
    void set_free_top(float y) { free_top_ = y; }
    float free_top() const { return free_top_; }
    // The central panel as drawn, which windows go over rather than over the rail and the sidebar.
    void set_central_panel(const Box& box) { central_panel_ = box; }
    const Box& central_panel() const { return central_panel_; }
    // The top of the composer on a conversation screen, the panel's bottom elsewhere: the windows keep
    // above it, so that the user can still write and attach.
    void set_composer_top(float y) { composer_top_ = y; }
    float composer_top() const { return composer_top_; }
    // The room in the main window `main`, above the composer; the whole main window before the central
    // panel has been drawn.
    Box room(const Box& main) const;

    // A panel or window that others are opened from, as it is drawn in this frame.
    void note(std::string_view name, const Box& box, float title, int frame);
    // Brings the named window to the front the next time it is drawn (a second click on what opened it).
    void raise(std::string_view name);

    struct Place {
        Box box;                 // as drawn in `frame`: its title bar alone while folded
        Box unfolded;            // its size unfolded (width and height only)
        float title = 0;         // height of its title bar
        float kept = 0;          // what windows opened from it leave in view, from its top
        int frame = -1;          // the last frame it was drawn in
        int placing = 0;         // frames left in which it is still put beside its opener
        int opened = -1;         // the frame it opened in
        std::string opener;      // where it was opened from
        Box wanted;              // where it belongs: as placed beside its opener, or as the user left it
        Box own;                 // its own size (width and height only): its content's, or the user's
        float main_width = 0;    // the main window's size it was placed for
        float main_height = 0;
        Box measured;               // its content's size in `frame`, as its own size would be
        int resizes_in_a_row = 0;   // stops a content that changes with the window's size from refitting for ever
        bool user_moved = false;    // the user dragged it: it keeps that place where the room allows
        bool user_sized = false;    // the user resized it: it keeps that size where the room allows
        bool raise = false;
        float min_width = 0;        // the least width it takes
        Box room;                   // the room it was placed in
        std::string company;        // the windows shown beside it when it was placed
        bool stacked = false;       // placed in the column of all windows
        bool to_front = false;      // to be brought in front of the windows opened before it
        int layer = 0;              // its place front to back among the windows drawn, the frontmost highest
        bool closed = false;        // its close cross was clicked in `frame`, the last it was drawn in
    };
    Place& place(std::string_view name);
    const Place* find(std::string_view name) const;
    // The names of the windows shown in `frame` or the frame before, one per line: a new line or one
    // fewer places the others again.
    std::string shown_windows(int frame) const;
    // Where the named window goes in `room` among the windows shown in `frame` (or the frame before), at
    // its own size of `width` x `height`, all of them planned together (plan_windows) with the panel it
    // opens beside when its opener is not shown.
    struct Planned {
        Box box;
        bool stacked = false;
    };
    Planned plan_for(std::string_view name, float width, float height, const OnScreen& sidebar, const Box& room,
                     int frame) const;
    // The windows shown in the last frame drawn, in the order they opened.
    std::vector<std::string> opened_order() const;
    // The room and the floating windows of the last frame drawn, one per line ("room x y width height",
    // "composer y", then "window x y width height title" from the back to the front, and for each its
    // title bar, "title x y width height title", and the part it keeps in view, "controls x y width
    // height title"), in whole points: what the window publishes for tools outside the process.
    std::string describe() const;

private:
    int last_frame() const;

    std::map<std::string, Place, std::less<>> places_;
    float free_top_ = 0;
    float composer_top_ = 0;
    Box central_panel_;
};

}  // namespace kestrion::gui
