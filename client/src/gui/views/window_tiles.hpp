#pragma once
// Floating windows that find no place beside what they were opened from share their room as tiles:
// side by side in columns where the room is wide enough, one below the other in a column, none over
// another, so that every title bar, close cross and control of each stays in reach without a click to
// bring it forward. A column gives each window its own height where there is room for all, else an
// even share of what is left (a window shorter than that keeps its own height and leaves the rest to
// the others), and a window cut short scrolls what it does not show. Where a column cannot give each
// window its title bar and a few rows, the windows there that opened or were brought forward longest
// ago fold to their title bars, the newest never; a click on a folded one brings it forward, to the
// column's end, and unfolds it.

#include <span>
#include <vector>

#include "gui/views/window_places.hpp"

namespace kestrion::gui {

// The least height of a window that is not folded: its title bar and two rows.
inline constexpr float shortest_tile = 90.0F;
// Between two windows of a column, so that each reads as a window of its own.
inline constexpr float tile_gap = 8.0F;

// A window as the tiles see it: its own size (never larger than the room) and its height folded to its
// title bar.
struct TiledWindow {
    float width = 0;
    float height = 0;
    float title = 0;
};

struct Tiling {
    std::vector<Box> boxes;      // one per window, in the order given
    std::vector<bool> folded;    // shown as its title bar alone
};

// The windows, given in their order (the one opened or brought forward last, last), tiled in `room`:
// in columns that keep that order (the first windows in the first column, each column top down), as
// many side by side as their widths allow and as fold the fewest and cut the least of their heights;
// `gap` lies between two columns and, where the room is wider than the columns, at the room's left.
Tiling tile_windows(std::span<const TiledWindow> windows, const Box& room, float gap);

}  // namespace kestrion::gui
