#include "gui/views/window_places.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrion::gui {
namespace {

// The least height worth giving a window so that its opener's controls stay in view above it: a title
// bar and three rows. With less room below them it goes higher, over more of its opener.
constexpr float shortest_below_opener = 120.0F;

}  // namespace

float overlap(const Box& a, const Box& b) {
    const float width = std::min(a.right(), b.right()) - std::max(a.x, b.x);
    const float height = std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
    return width > 0 && height > 0 ? width * height : 0.0F;
}

Box window_room(const Box& panel, float top, float bottom) {
    const float clamped_top = std::clamp(top, panel.y, panel.bottom());
    return {panel.x, clamped_top, panel.width, std::max(std::min(bottom, panel.bottom()) - clamped_top, 0.0F)};
}

Box keep_within(const Box& window, const Box& room) {
    Box kept = window;
    kept.x = std::max(std::min(window.x, room.right() - window.width), room.x);
    kept.y = std::max(std::min(window.y, room.bottom() - window.height), room.y);
    return kept;
}

Box place_beside(const OnScreen& opener, std::span<const OnScreen> earlier, float width, float height, const Box& room,
                 float gap) {
    // Never larger than the room: what does not fit scrolls inside the window.
    width = std::min(width, room.width);
    height = std::min(height, room.height);
    const Box& at = opener.box;
    const float step = opener.title + gap;
    const auto covers_nothing = [&](const Box& placed) {
        if (overlap(placed, at) > 0) return false;
        return std::none_of(earlier.begin(), earlier.end(), [&](const OnScreen& other) { return overlap(placed, other.box) > 0; });
    };
    // Beside it with the tops level, then one title bar lower (which keeps the opener's title bar in
    // view when the window is taller than the room below the opener's top), below it, and on its left.
    const std::array<Box, 5> beside{
        Box{at.right() + gap, at.y, width, height},
        Box{at.right() + gap, at.y + step, width, height},
        Box{at.x, at.bottom() + gap, width, height},
        Box{at.x - gap - width, at.y, width, height},
        Box{at.x - gap - width, at.y + step, width, height},
    };
    for (const Box& candidate : beside) {
        const Box placed = keep_within(candidate, room);
        if (covers_nothing(placed)) return placed;
    }
    // Then below or beside a window opened before it, which took the place beside the opener.
    for (const OnScreen& other : earlier) {
        for (const Box& candidate : {Box{other.box.x, other.box.bottom() + gap, width, height},
                                     Box{other.box.right() + gap, other.box.y, width, height}}) {
            const Box placed = keep_within(candidate, room);
            if (covers_nothing(placed)) return placed;
        }
    }
    // Over it: below what it keeps in view, then below the title bars of the earlier windows in the way,
    // as far down as leaves the window room enough; shorter where the room ends sooner.
    const auto below = [&](float top) {
        return keep_within({at.x + step, top, width, std::min(height, room.bottom() - top)}, room);
    };
    const auto roomy = [&](float top) { return room.bottom() - top >= std::min(shortest_below_opener, height); };
    for (const float kept : {std::max(opener.kept, opener.title), opener.title}) {
        float top = at.y + kept + gap;
        if (!roomy(top)) continue;
        for (bool moved = true; moved;) {
            moved = false;
            for (const OnScreen& other : earlier) {
                const Box title_bar{other.box.x, other.box.y, other.box.width, other.title};
                const float lower = other.box.y + other.title + gap;
                if (lower > top && overlap(below(top), title_bar) > 0 && roomy(lower)) {
                    top = lower;
                    moved = true;
                }
            }
        }
        return below(top);
    }
    return keep_within({at.x + step, at.y + step, width, height}, room);
}

Box WindowPlaces::room(const Box& main, bool above_composer) const {
    if (central_panel_.width <= 0) return main;
    const float bottom = above_composer && composer_top_ > 0 ? std::min(composer_top_, main.bottom()) : main.bottom();
    return window_room({central_panel_.x, main.y, main.right() - central_panel_.x, main.height}, free_top_, bottom);
}

std::string WindowPlaces::describe() const {
    int last_frame = -1;
    for (const auto& [name, place] : places_) last_frame = std::max(last_frame, place.frame);
    const auto whole = [](float value) { return std::to_string(std::lround(value)); };
    const auto box = [&](const Box& b) { return whole(b.x) + " " + whole(b.y) + " " + whole(b.width) + " " + whole(b.height); };
    const Box room = window_room(central_panel_, free_top_, central_panel_.bottom());
    std::string text = "room " + box(room) + "\ncomposer " + whole(composer_top_) + "\n";
    for (const auto& [name, place] : places_) {
        // Panels have no title bar.
        if (place.frame == last_frame && place.title > 0) text += "window " + box(place.box) + " " + name + "\n";
    }
    return text;
}

std::vector<OnScreen> WindowPlaces::opened_before(std::string_view name, int frame) const {
    const Place* self = find(name);
    std::vector<OnScreen> earlier;
    if (self == nullptr) return earlier;
    for (const auto& [other_name, other] : places_) {
        // Windows only (panels have no title bar), shown now, that opened first: those drawn in this
        // frame already when they opened in the same frame.
        if (other_name == name || other.title <= 0 || other.frame < frame - 1) continue;
        if (other.opened < self->opened || (other.opened == self->opened && other.frame == frame))
            earlier.push_back({other.box, other.title, other.kept});
    }
    return earlier;
}

void WindowPlaces::note(std::string_view name, const Box& box, float title, int frame) {
    Place& noted = place(name);
    noted.box = box;
    noted.title = title;
    noted.kept = title;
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
