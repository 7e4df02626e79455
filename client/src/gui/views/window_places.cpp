#include "gui/views/window_places.hpp"

#include <algorithm>
#include <array>

namespace kestrion::gui {
namespace {

// `wanted` moved the least that puts it inside `area`; a box larger than the area keeps its top left
// at the area's top left.
Box clamp_into(Box wanted, const Box& area) {
    wanted.x = std::max(std::min(wanted.x, area.right() - wanted.width), area.x);
    wanted.y = std::max(std::min(wanted.y, area.bottom() - wanted.height), area.y);
    return wanted;
}

}  // namespace

float overlap(const Box& a, const Box& b) {
    const float width = std::min(a.right(), b.right()) - std::max(a.x, b.x);
    const float height = std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
    return width > 0 && height > 0 ? width * height : 0.0F;
}

Box place_beside(const Box& opener, float opener_title, float width, float height, const Box& panel, const Box& area,
                 float gap) {
    const float step = opener_title + gap;
    // Beside it with the tops level, then one title bar lower (which keeps the opener's title bar in
    // view when the window is taller than the room below the opener's top), below it, and on its left.
    const std::array<Box, 5> beside{
        Box{opener.right() + gap, opener.y, width, height},
        Box{opener.right() + gap, opener.y + step, width, height},
        Box{opener.x, opener.bottom() + gap, width, height},
        Box{opener.x - gap - width, opener.y, width, height},
        Box{opener.x - gap - width, opener.y + step, width, height},
    };
    const bool fits_panel = width <= panel.width && height <= panel.height;
    if (fits_panel) {
        for (const Box& candidate : beside) {
            const Box placed = clamp_into(candidate, panel);
            if (overlap(placed, opener) == 0) return placed;
        }
    }
    const Box cascaded{opener.x + step, opener.y + step, width, height};
    if (width <= panel.width) return clamp_into(cascaded, panel);
    // As little of the sidebar covered as the window's width allows: against the right edge.
    return clamp_into({area.right() - width, cascaded.y, width, height}, area);
}

Box keep_inside(const Box& window, const Box& main) { return clamp_into(window, main); }

void WindowPlaces::note(std::string_view name, const Box& box, float title, int frame) {
    Place& noted = place(name);
    noted.box = box;
    noted.title = title;
    noted.frame = frame;
}

void WindowPlaces::raise(std::string_view name) { place(name).raise = true; }

WindowPlaces::Place& WindowPlaces::place(std::string_view name) {
    auto found = places_.find(name);
    if (found == places_.end()) found = places_.emplace(std::string(name), Place{}).first;
    return found->second;
}

const WindowPlaces::Place* WindowPlaces::find(std::string_view name) const {
    const auto found = places_.find(name);
    return found == places_.end() ? nullptr : &found->second;
}

}  // namespace kestrion::gui
