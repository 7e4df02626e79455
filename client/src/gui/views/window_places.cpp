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

Box place_beside(const Box& opener, float opener_title, float width, float height, const Box& panel, float gap) {
    // Never larger than the panel: what does not fit scrolls inside the window.
    width = std::min(width, panel.width);
    height = std::min(height, panel.height);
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
    for (const Box& candidate : beside) {
        const Box placed = clamp_into(candidate, panel);
        if (overlap(placed, opener) == 0) return placed;
    }
    return clamp_into({opener.x + step, opener.y + step, width, height}, panel);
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
