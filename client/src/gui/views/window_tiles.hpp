#pragma once
// Floating windows that find no place beside what they were opened from share their room as tiles:
// side by side in columns where the room is wide enough, one below the other in a column, none over
// another, so that every title bar, close cross and control of each stays in reach without a click to
// bring it forward. The window opened or brought forward last gets its own height where the room has
// it, the windows before it folding to their title bars for it, the longest unraised first; the
// others get their own height where there is room for all, else an even share of what is left (a
// window shorter than that keeps its own height and leaves the rest to the others), and a window cut
// short scrolls what it does not show. Room that one column leaves empty beside it is taken by another
// column, of windows narrowed as far as they allow, before any window is cut down to its title bar and
// a few rows. Where a column cannot give each window its title bar and a few rows (or down to the
// safety control it keeps in view), the windows there that opened or were brought forward longest ago
// fold to their title bars, those with a safety control last and the newest never; a click on a folded
// one brings it forward, to the end of the order, and unfolds it.

#include <span>
#include <vector>

#include "gui/views/window_places.hpp"

namespace kestrion::gui {

// The least height of a window that is not folded: its title bar and two rows.
inline constexpr float shortest_tile = 90.0F;
// The least width of a window narrowed for a column of tiles beside its own, where it takes no more.
inline constexpr float narrowest_tile = 260.0F;
// Between two windows of a column, so that each reads as a window of its own.
inline constexpr float tile_gap = 8.0F;

// A window as the tiles see it: its own size (never larger than the room), its height folded to its
// title bar, the least width it may be narrowed to (0: none, it keeps its own), and the least height
// it shows unfolded (0: its title bar and a few rows), which reaches down to a safety control it keeps
// in view.
struct TiledWindow {
    float width = 0;
    float height = 0;
    float title = 0;
    float narrowest = 0;
    float least = 0;
};

struct Tiling {
    std::vector<Box> boxes;      // one per window, in the order given
    std::vector<bool> folded;    // shown as its title bar alone
};

// The windows, given in their order (the one opened or brought forward last, last), tiled in `room`:
// in columns, each of which keeps their order top down and which stand in the order of their first
// windows, as many side by side as their widths allow, choosing the way that gives the last window the
// most of its own height, folds the fewest and shows the most of them; `gap` lies between two columns
// and, where the room is wider than the columns, at the room's left.
Tiling tile_windows(std::span<const TiledWindow> windows, const Box& room, float gap);

}  // namespace kestrion::gui
