#include "gui/views/window_places.hpp"

#include <algorithm>
#include <array>

namespace kestrion::gui {
namespace {

// Covering any of the opener's title bar (its name and close button) costs more than any area.
constexpr float title_penalty = 1.0e12F;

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

Box place_beside(const Box& opener, float opener_title, float width, float height, const Box& area, float gap) {
    const float step = opener_title + gap;
    // Beside it with the tops level, then one title bar lower (which keeps the opener's title bar in
    // view when the main window is too narrow for both), below it, and cascaded over it.
    const std::array<Box, 6> candidates{
        Box{opener.right() + gap, opener.y, width, height},
        Box{opener.right() + gap, opener.y + step, width, height},
        Box{opener.x, opener.bottom() + gap, width, height},
        Box{opener.x - gap - width, opener.y, width, height},
        Box{opener.x - gap - width, opener.y + step, width, height},
        Box{opener.x + step, opener.y + step, width, height},
    };
    const Box title{opener.x, opener.y, opener.width, opener_title};
    Box best;
    float best_cost = 0;
    bool first = true;
    for (const Box& candidate : candidates) {
        const Box placed = clamp_into(candidate, area);
        const float cost = overlap(placed, opener) + (overlap(placed, title) > 0 ? title_penalty : 0.0F);
        if (first || cost < best_cost) {
            best = placed;
            best_cost = cost;
            first = false;
        }
    }
    return best;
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
