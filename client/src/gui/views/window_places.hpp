#pragma once
// Where the floating windows go. Their room is the central panel below the top bar and the status
// line and above the composer: never the rail, the sidebar, the rows that report what happens or where
// the user writes; on a conversation below its search field (and its heading and rows while all fit in
// its view) as far as the windows leave them; on a page without a message list never the page's own
// content, which they leave
// beside or below them (or, short of room, in a shorter page that scrolls). A window opens beside the
// window or panel it was opened from, clear of every window open; where one finds no such place, all
// of them share the room as tiles (window_tiles.hpp), none over another. They are drawn front to back
// in the order they opened, and a window brought forward takes the end of that order (among the tiles,
// its column's end). Whenever the room changes, a window opens or closes or one is brought forward,
// they are placed again as if they opened then, at their own sizes where the room allows.
// The rules are plain arithmetic on boxes so that they are tested without drawing; the memory of each
// window between frames lives in `WindowPlaces`, which the views keep for the whole run.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrion::gui {

// The sidebar's name among the openers; windows opened from a panel open beside it.
inline constexpr const char* sidebar_opener = "sidebar";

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
    float kept = 0;    // from its top, the part that opens other windows (at least the title bar), as published
};

// The room of the floating windows: over the central panel (`panel`) from `top` down to `bottom`.
Box window_room(const Box& panel, float top, float bottom);

// From its top, the part of a window it marked as what the windows opened from it must leave in view:
// its title bar and the buttons that open them; nothing of a panel.
Box controls_of(const OnScreen& window);

// A window of `width` x `height` opened from `opener`, in `room`, where the windows that opened before it
// (`earlier`) are. It goes beside the opener where it fits without covering any of it or of them: right
// of it with the tops level, right and one title bar lower, below it, left of it, left and one title bar
// lower (beside a panel, only its right), then below or right of an earlier window, the first of those
// that fits. A window larger than the room gets the room's size. Returns the window's box, or nothing
// where no such place is left.
std::optional<Box> place_beside(const OnScreen& opener, std::span<const OnScreen> earlier, float width, float height,
                                const Box& room, float gap);

// A floating window as the plan of all of them sees it.
struct PlannedWindow {
    int opener = -1;          // the index of the earlier window it was opened from; -1 for the sidebar
    float width = 0;          // its own size, as the room allows
    float height = 0;
    float title = 0;          // the height of its title bar
    float folded = 0;         // its height folded to its title bar, where more than that
    float narrowest = 0;      // the least width it may be narrowed to among tiles; 0: its own width
    float least = 0;          // from its top, the part it shows whenever it is not folded; 0: none such
    std::optional<Box> fixed; // where the user moved it, which it keeps
};

struct WindowPlan {
    std::vector<Box> boxes;      // one per window, in the order given
    std::vector<bool> folded;    // shown as its title bar alone
    bool tiled = false;
};

// Where the open windows go, given in the order they opened: each beside its opener as `place_beside`
// has it (the first window's opener is `sidebar`). Where any of them finds no place there, all but
// those the user moved share the room as tiles (tile_windows), in that order, clear of those; the window
// the newest was opened from keeps a few rows of itself, with the buttons that opened it.
WindowPlan plan_windows(const OnScreen& sidebar, std::span<const PlannedWindow> windows, const Box& room, float gap);

// `window` moved the least that puts it inside `room`; a window larger than the room keeps its top
// left at the room's top left, so that its title bar and close button stay in reach.
Box keep_within(const Box& window, const Box& room);

// A page without a message list as drawn: the area it has below the status line when no window
// shares it (its top, left edge and width, down to the panel's bottom), and the size its content takes.
struct PageContent {
    Box area;
    float width = 0;
    float height = 0;
};

// How the panel below the status line is shared between such a page and the floating windows.
struct PageShare {
    Box room;                 // the windows' room
    float page_bottom = 0;    // where the page's own area ends; it scrolls what does not fit
};

// The windows' room out of `room` on a page without a message list, where `windows` (at their own
// sizes, in their order) are planned with `sidebar` as `plan_windows` plans them: beside the page's
// content where they all fit there whole (none cut short), the page keeping its area; else below its
// content where they fit there whole; else beside it where each has its own width and none folds (as
// tiles over a message list, some cut short); else the page gives way, keeping at least a few rows (a
// third of its area on a tall window), so that they get the height they take below it. Below the
// content the page's area ends above the windows.
PageShare share_with_page(const Box& room, const PageContent& page, const OnScreen& sidebar,
                          std::span<const PlannedWindow> windows, float gap);

// What the views remember of the floating windows from one frame to the next.
class WindowPlaces {
public:
    // The top of the windows' room: just below the status line (and the sharing banner while shown).
    void set_free_top(float y) { free_top_ = y; }
    float free_top() const { return free_top_; }
    // On a conversation screen, where its own control (the search field) ends: the windows
    // keep below them where the room below leaves them their title bars and a few rows of the newest.
    void set_controls_bottom(float y) {
        controls_bottom_ = y;
        rows_bottom_ = 0;
    }
    // A conversation whose rows all fit in its view (one the user just opened, short as yet) keeps them
    // clear of the windows too, which give way down to their title bars and a few rows for it; but for
    // a window opened or brought forward after the conversation was shown, which keeps its own height.
    void keep_clear_down_to(float y) { rows_bottom_ = y; }
    // The conversation shown in `frame` (any number that tells one from another; 0 for none): the frame
    // it was first shown in decides whether it was asked for after the newest window.
    void show_conversation(std::size_t conversation, int frame);
    // The central panel as drawn, which windows go over rather than over the rail and the sidebar.
    void set_central_panel(const Box& box) { central_panel_ = box; }
    const Box& central_panel() const { return central_panel_; }
    // The top of the composer on a conversation screen, the panel's bottom elsewhere: the windows keep
    // above it, so that the user can still write and attach.
    void set_composer_top(float y) { composer_top_ = y; }
    float composer_top() const { return composer_top_; }
    // On a page without a message list, the page as drawn in this frame: `note_page_area` before its
    // content (which keeps the size its content took in the frame before), `note_page_content` after it
    // with that size and where its area ended. On a conversation screen, nothing.
    void note_page_area(const Box& area);
    void note_page_content(float width, float height, float bottom);
    void forget_page() { page_.reset(); }
    // The room in the main window `main` in `frame`, above the composer and clear of the page shown;
    // the whole main window before the central panel has been drawn.
    Box room(const Box& main, int frame) const { return share(main, frame).room; }
    // The room and where the page's own area ends, with the windows shown in `frame` or the frame before.
    PageShare share(const Box& main, int frame) const;

    // A panel or window that others are opened from, as it is drawn in this frame.
    void note(std::string_view name, const Box& box, float title, int frame);
    // Brings the named window forward the next time it is drawn (a click on it, or a second click on
    // what opened it): it takes the keyboard, and where a window in front of it covers any of it or it
    // is folded, the end of the windows' order.
    void raise(std::string_view name);

    struct Place {
        Box box;                 // as drawn in `frame`: its title bar alone while folded
        Box unfolded;            // its size unfolded (width and height only)
        float title = 0;         // height of its title bar
        float folded_height = 0; // its height folded by the tiles: its title bar, or the least the toolkit draws
        float kept = 0;          // from its top, the part that opens other windows, as published
        float least_shown = 0;   // from its top, the part it shows whenever it is not folded: a safety control
        int frame = -1;          // the last frame it was drawn in
        int placing = 0;         // frames left in which it is still put beside its opener
        int opened = -1;         // the frame it opened in
        int ordered = -1;        // the frame it took the end of the windows' order: it opened or was brought forward
        std::string opener;      // where it was opened from
        Box wanted;              // where it belongs: as placed beside its opener, or as the user left it
        float placed_height = 0; // its own height when it was last placed
        Box own;                 // its own size (width and height only): its content's, or the user's
        float main_width = 0;    // the main window's size it was placed for
        float main_height = 0;
        Box measured;               // its content's size in `frame`, as its own size would be
        int resizes_in_a_row = 0;   // stops a content that changes with the window's size from refitting for ever
        bool user_moved = false;    // the user dragged it: it keeps that place where the room allows
        bool user_sized = false;    // the user resized it: it keeps that size where the room allows
        bool raise = false;
        float min_width = 0;        // the least width it takes
        float narrowest = 0;        // the least width it may be narrowed to among tiles; 0: its own width
        Box room;                   // the room it was placed in
        float room_below_free_top = 0;   // how far below the status line that room began: a page's content above it
        std::string company;        // the windows shown beside it when it was placed
        bool tiled = false;         // placed among the tiles of all windows
        bool folded = false;        // folded to its title bar by its place among the tiles
        bool fold_told = false;     // the toolkit was told to fold it, and it has not been unfolded since
        bool user_folded = false;   // the user folded it to its title bar
        bool to_front = false;      // to be brought in front of every window: it just took the end of the order
        int layer = 0;              // its place front to back among the windows drawn, the frontmost highest
        bool closed = false;        // its close cross was clicked in `frame`, the last it was drawn in
    };
    Place& place(std::string_view name);
    const Place* find(std::string_view name) const;
    // The names of the windows shown in `frame` or the frame before, one per line in their order, with
    // whether the user folded it and, for a tile, its own size: a line more or fewer, or one that moved
    // or changed, places them again.
    std::string shown_windows(int frame) const;
    // Whether a window shown after the named one in the order covers any of it.
    bool covered(std::string_view name, int frame) const;
    // Where the named window goes in `room` among the windows shown in `frame` (or the frame before), at
    // its own size of `width` x `height`, all of them planned together (plan_windows) with the sidebar,
    // beside which a window opens when its opener is not shown.
    struct Planned {
        Box box;
        bool tiled = false;
        bool folded = false;
    };
    Planned plan_for(std::string_view name, float width, float height, const Box& room, int frame) const;
    // The windows shown in the last frame drawn, in their order: back to front.
    std::vector<std::string> stacking_order() const;
    // The panel beside which the windows opened from it go, as noted in this frame.
    OnScreen sidebar(const Box& room) const;
    // The room and the floating windows of the last frame drawn, one per line ("room x y width height",
    // "composer y", on a page without a message list "page x y width height" for the area the page
    // keeps and "content x y width height" for its content from the page's top, then "window x y width
    // height title" from the back to the front, and for each its title bar, "title x y width height
    // title", and the part it keeps in view, "controls x y width height title"), and "placing" while a
    // window is still to be placed in a later frame (its places are not final yet), in whole points: what
    // the window publishes for tools outside the process.
    std::string describe() const;

private:
    int last_frame() const;
    // The top of the windows' room, whose bottom is `bottom`, with the windows shown in `frame`.
    float room_top(float bottom, int frame) const;
    // The names of the windows shown in `frame` or the frame before, back to front.
    std::vector<std::string> in_order(int frame) const;
    // The windows shown in `frame` or the frame before in their order, with `self` (where not empty)
    // among them at its own size of `width` x `height`, as the plan sees them in `room`; and the index
    // of `self`.
    std::pair<std::vector<PlannedWindow>, std::size_t> planned(const Box& room, int frame, std::string_view self = {},
                                                               float width = 0, float height = 0) const;

    std::map<std::string, Place, std::less<>> places_;
    float free_top_ = 0;
    float controls_bottom_ = 0;
    float rows_bottom_ = 0;
    std::size_t conversation_ = 0;
    int conversation_since_ = -1;
    float composer_top_ = 0;
    Box central_panel_;
    std::optional<PageContent> page_;
    float page_bottom_ = 0;
};

}  // namespace kestrion::gui
