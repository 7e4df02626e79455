#include "gui/views/window_places.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrion::gui {
namespace {

// Drawn in `frame` or the frame before (those drawn after the caller in this frame were drawn then), and
// not closed by its cross: the others take its room at once, in the frame that closed it.
bool shown_about(const WindowPlaces::Place& place, int frame) {
    return place.title > 0 && place.frame >= frame - 1 && !place.closed;
}

// The least height worth giving a window so that its opener's controls stay in view above it: a title
// bar and three rows. With less room below them it goes higher, over more of its opener.
constexpr float shortest_below_opener = 120.0F;
// The least height of the lowest window in the column for its opener's controls to show above it: a
// title bar and two rows. With less, only the title bars show.
constexpr float shortest_stacked = 90.0F;
// Between the title bars of stacked windows, so that each reads as the top of a window of its own.
constexpr float stacked_title_gap = 2.0F;
// Between a window and what it opens beside.
constexpr float window_gap = 16.0F;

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

Box controls_of(const OnScreen& window) {
    return {window.box.x, window.box.y, window.box.width, std::min(std::max(window.kept, window.title), window.box.height)};
}

std::optional<Box> place_beside(const OnScreen& opener, std::span<const OnScreen> earlier, float width, float height,
                                const Box& room, float gap) {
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
    // Over them, leaving their controls in view: the highest place below or beside those controls, cascaded
    // right of the opener's left edge where it can be, as long as the room leaves it a few rows there.
    std::vector<Box> controls{controls_of(opener)};
    for (const OnScreen& other : earlier) controls.push_back(controls_of(other));
    std::vector<float> tops{room.y};
    std::vector<float> lefts{at.x + step, room.x, room.right() - width};
    for (const Box& kept : controls) {
        tops.push_back(kept.bottom() + gap);
        lefts.push_back(kept.right() + gap);
    }
    std::sort(tops.begin(), tops.end());
    for (const float top : tops) {
        if (room.bottom() - top < std::min(shortest_below_opener, height)) break;
        for (const float left : lefts) {
            const Box placed = keep_within({left, top, width, std::min(height, room.bottom() - top)}, room);
            if (std::none_of(controls.begin(), controls.end(), [&](const Box& kept) { return overlap(placed, kept) > 0; }))
                return placed;
        }
    }
    return std::nullopt;
}

WindowPlan plan_windows(const OnScreen& sidebar, std::span<const PlannedWindow> windows, const Box& room, float gap) {
    WindowPlan plan;
    std::vector<OnScreen> placed;
    for (const PlannedWindow& window : windows) {
        const OnScreen opener = window.opener >= 0 && static_cast<std::size_t>(window.opener) < placed.size()
                                    ? placed[static_cast<std::size_t>(window.opener)]
                                    : sidebar;
        std::optional<Box> box = window.fixed;
        if (!box) box = place_beside(opener, placed, window.width, window.height, room, gap);
        if (!box) {
            plan.stacked = true;
            box = keep_within({room.x, room.y, std::min(window.width, room.width), std::min(window.height, room.height)}, room);
        }
        placed.push_back({*box, window.title, window.kept});
        plan.boxes.push_back(*box);
    }
    if (!plan.stacked) return plan;
    // A window that opened others shows its controls above them where the room leaves the lowest window
    // a few rows; otherwise only the title bars show.
    const auto stack = [&](bool openers_controls) {
        std::vector<Box> boxes = plan.boxes;
        float top = room.y;
        float last_room = room.height;
        for (std::size_t index = 0; index < windows.size(); ++index) {
            const PlannedWindow& window = windows[index];
            if (window.fixed) continue;
            last_room = room.bottom() - top;
            const float height = std::min(window.height, std::max(last_room, window.title));
            boxes[index] = keep_within({room.x, top, std::min(window.width, room.width), height}, room);
            const bool opens_others = std::any_of(windows.begin() + static_cast<std::ptrdiff_t>(index) + 1, windows.end(),
                                                  [&](const PlannedWindow& later) { return later.opener == static_cast<int>(index); });
            const float shown = openers_controls && opens_others ? std::max(window.kept, window.title) : window.title;
            top = boxes[index].y + shown + stacked_title_gap;
        }
        return std::pair{boxes, last_room};
    };
    auto [boxes, last_room] = stack(true);
    if (last_room < shortest_stacked) boxes = stack(false).first;
    plan.boxes = std::move(boxes);
    return plan;
}

Box WindowPlaces::room(const Box& main) const {
    if (central_panel_.width <= 0) return main;
    const float bottom = composer_top_ > 0 ? std::min(composer_top_, main.bottom()) : main.bottom();
    return window_room({central_panel_.x, main.y, main.right() - central_panel_.x, main.height}, free_top_, bottom);
}

int WindowPlaces::last_frame() const {
    int last = -1;
    for (const auto& [name, place] : places_) last = std::max(last, place.frame);
    return last;
}

std::string WindowPlaces::describe() const {
    const auto whole = [](float value) { return std::to_string(std::lround(value)); };
    const auto box = [&](const Box& b) { return whole(b.x) + " " + whole(b.y) + " " + whole(b.width) + " " + whole(b.height); };
    const Box room = window_room(central_panel_, free_top_, central_panel_.bottom());
    std::string text = "room " + box(room) + "\ncomposer " + whole(composer_top_) + "\n";
    const int frame = last_frame();
    std::vector<std::pair<std::string, const Place*>> shown;
    for (const auto& [name, place] : places_) {
        // Panels have no title bar.
        if (place.frame == frame && place.title > 0) shown.emplace_back(name, &place);
    }
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.second->layer < b.second->layer; });
    for (const auto& [name, place] : shown) text += "window " + box(place->box) + " " + name + "\n";
    for (const auto& [name, place] : shown) {
        text += "title " + box({place->box.x, place->box.y, place->box.width, std::min(place->title, place->box.height)}) +
                " " + name + "\n";
        text += "controls " + box(controls_of({place->box, place->title, place->kept})) + " " + name + "\n";
    }
    return text;
}

std::string WindowPlaces::shown_windows(int frame) const {
    std::string names;
    for (const auto& [name, place] : places_) {
        if (shown_about(place, frame)) names += name + "\n";
    }
    return names;
}

std::vector<std::string> WindowPlaces::opened_order() const {
    const int frame = last_frame();
    std::vector<std::pair<int, std::string>> shown;
    for (const auto& [name, place] : places_) {
        if (shown_about(place, frame)) shown.emplace_back(place.opened, name);
    }
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> names;
    for (auto& [opened, name] : shown) names.push_back(std::move(name));
    return names;
}

WindowPlaces::Planned WindowPlaces::plan_for(std::string_view name, float width, float height, const OnScreen& sidebar,
                                             const Box& room, int frame) const {
    // The windows shown and this one, in the order they opened (in one frame, by name).
    std::vector<std::pair<int, std::string_view>> order;
    for (const auto& [other_name, other] : places_) {
        if (other_name == name) order.emplace_back(other.opened, other_name);
        else if (shown_about(other, frame)) order.emplace_back(other.opened, other_name);
    }
    std::sort(order.begin(), order.end());
    std::vector<PlannedWindow> windows;
    std::size_t self = 0;
    for (const auto& [opened, window_name] : order) {
        const Place& window = *find(window_name);
        PlannedWindow planned{.title = window.title, .kept = window.kept};
        for (std::size_t earlier = 0; earlier < windows.size(); ++earlier) {
            if (order[earlier].second == window.opener) planned.opener = static_cast<int>(earlier);
        }
        if (window_name == name) {
            self = windows.size();
            planned.width = width;
            planned.height = height;
        } else {
            const Box& own = window.own.width > 0 ? window.own : window.box;
            planned.width = std::clamp(own.width, std::min(window.min_width, room.width), room.width);
            planned.height = std::min(std::max(own.height, window.title), room.height);
            if (window.user_moved) planned.fixed = window.box;
        }
        windows.push_back(planned);
    }
    const WindowPlan plan = plan_windows(sidebar, windows, room, window_gap);
    return {plan.boxes[self], plan.stacked};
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
