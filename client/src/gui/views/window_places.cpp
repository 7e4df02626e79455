#include "gui/views/window_places.hpp"

#include "gui/views/window_tiles.hpp"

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

// Between a window and what it opens beside.
constexpr float window_gap = 16.0F;
// The least a page without a message list keeps above the windows that share its panel, which it
// scrolls: its heading and a few rows, and on a taller window a third of its area, so that its first
// controls (the server list's first rows, the device choosers) stay in view.
constexpr float least_page_height = 120.0F;
constexpr float least_page_share = 1.0F / 3.0F;

// How the windows fit in a room as planned there.
enum class Fit {
    no,       // one folds, or is narrower than its own width
    across,   // each at its own width, some shorter than their own height
    whole,    // each at its own size
};

Fit fit_of(const WindowPlan& plan, std::span<const PlannedWindow> windows) {
    Fit fit = Fit::whole;
    for (std::size_t index = 0; index < windows.size(); ++index) {
        const Box& box = plan.boxes[index];
        if (plan.folded[index] || box.width < windows[index].width) return Fit::no;
        if (box.height < windows[index].height) fit = Fit::across;
    }
    return fit;
}

// The height the windows take planned from the top of `room`: all of it where they share it as tiles.
float height_taken(const WindowPlan& plan, const Box& room) {
    if (plan.tiled) return room.height;
    float bottom = room.y;
    for (const Box& box : plan.boxes) bottom = std::max(bottom, box.bottom());
    return bottom - room.y;
}

// The largest part of `room` beside `kept` (left, right, above or below it, `gap` apart): where the
// tiles go clear of a window the user moved. The room itself where the window lies outside it.
Box beside_of(const Box& room, const Box& kept, float gap) {
    if (overlap(room, kept) <= 0) return room;
    const std::array<Box, 4> sides{
        Box{room.x, room.y, kept.x - gap - room.x, room.height},
        Box{kept.right() + gap, room.y, room.right() - kept.right() - gap, room.height},
        Box{room.x, room.y, room.width, kept.y - gap - room.y},
        Box{room.x, kept.bottom() + gap, room.width, room.bottom() - kept.bottom() - gap},
    };
    const auto area = [](const Box& box) { return std::max(box.width, 0.0F) * std::max(box.height, 0.0F); };
    const Box* largest = std::max_element(sides.begin(), sides.end(),
                                          [&](const Box& a, const Box& b) { return area(a) < area(b); });
    // A window that leaves no room beside it is covered where it must be rather than the tiles lost.
    return area(*largest) > 0 ? *largest : room;
}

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
    // A panel (the sidebar) reaches from the window's top to its bottom: only its right side has room,
    // and below it means the room's bottom, far from the windows already open.
    const std::size_t sides = opener.title > 0 ? beside.size() : 2;
    for (std::size_t side = 0; side < sides; ++side) {
        const Box placed = keep_within(beside[side], room);
        if (covers_nothing(placed)) return placed;
    }
    // Then below or beside a window opened before it, which took the place beside the opener: first
    // where the room leaves the gap between the two, so that they read as two windows, then anywhere.
    for (const bool keeps_gap : {true, false}) {
        for (const OnScreen& other : earlier) {
            for (const Box& candidate : {Box{other.box.x, other.box.bottom() + gap, width, height},
                                         Box{other.box.right() + gap, other.box.y, width, height}}) {
                const Box placed = keep_within(candidate, room);
                if (keeps_gap && (placed.x < candidate.x || placed.y < candidate.y)) continue;
                if (covers_nothing(placed)) return placed;
            }
        }
    }
    return std::nullopt;
}

WindowPlan plan_windows(const OnScreen& sidebar, std::span<const PlannedWindow> windows, const Box& room, float gap) {
    WindowPlan plan{{}, std::vector<bool>(windows.size(), false), false};
    std::vector<OnScreen> placed;
    for (const PlannedWindow& window : windows) {
        const OnScreen opener = window.opener >= 0 && static_cast<std::size_t>(window.opener) < placed.size()
                                    ? placed[static_cast<std::size_t>(window.opener)]
                                    : sidebar;
        std::optional<Box> box = window.fixed;
        if (!box) box = place_beside(opener, placed, window.width, window.height, room, gap);
        if (!box) {
            plan.tiled = true;
            break;
        }
        placed.push_back({*box, window.title, window.title});
        plan.boxes.push_back(*box);
    }
    if (!plan.tiled) return plan;
    // Where the user left a window it stays; the others share the room.
    std::vector<TiledWindow> tiles;
    Box tiles_room = room;
    for (const PlannedWindow& window : windows) {
        if (window.fixed) {
            tiles_room = beside_of(tiles_room, *window.fixed, gap);
            continue;
        }
        tiles.push_back({std::min(window.width, tiles_room.width), std::min(window.height, room.height),
                         std::max(window.title, window.folded), window.narrowest, window.least});
    }
    for (TiledWindow& tile : tiles) {
        tile.width = std::min(tile.width, tiles_room.width);
        tile.height = std::min(tile.height, tiles_room.height);
    }
    // The window the newest was opened from keeps the buttons that opened it in view beside it: it folds
    // for no window's own height, as one with a safety control does.
    if (!windows.empty() && !windows.back().fixed && windows.back().opener >= 0) {
        const auto opener = static_cast<std::size_t>(windows.back().opener);
        if (!windows[opener].fixed) {
            const auto moved_before = std::count_if(windows.begin(), windows.begin() + static_cast<std::ptrdiff_t>(opener),
                                                    [](const PlannedWindow& window) { return window.fixed.has_value(); });
            TiledWindow& tile = tiles[opener - static_cast<std::size_t>(moved_before)];
            tile.least = std::max(tile.least, shortest_tile);
        }
    }
    const Tiling tiling = tile_windows(tiles, tiles_room, gap);
    plan.boxes.assign(windows.size(), Box{});
    for (std::size_t index = 0, tile = 0; index < windows.size(); ++index) {
        if (windows[index].fixed) {
            plan.boxes[index] = *windows[index].fixed;
            continue;
        }
        plan.boxes[index] = tiling.boxes[tile];
        plan.folded[index] = tiling.folded[tile];
        ++tile;
    }
    return plan;
}

PageShare share_with_page(const Box& room, const PageContent& page, const OnScreen& sidebar,
                          std::span<const PlannedWindow> windows, float gap) {
    // The room is for their sizes: where the user left a window it keeps as far as that room allows.
    std::vector<PlannedWindow> sized(windows.begin(), windows.end());
    for (PlannedWindow& window : sized) window.fixed.reset();
    const auto fit_in = [&](const Box& candidate) {
        if (candidate.width <= 0 || candidate.height <= 0) return Fit::no;
        return fit_of(plan_windows(sidebar, sized, candidate, gap), sized);
    };
    const float beside_left = page.area.x + page.width + gap;
    const Box beside{beside_left, room.y, room.right() - beside_left, room.height};
    const Fit beside_fit = fit_in(beside);
    if (beside_fit == Fit::whole) return {beside, room.bottom()};
    const float below_top = page.area.y + page.height + gap;
    const Box below{room.x, below_top, room.width, room.bottom() - below_top};
    // Below, the page ends above them: one whose content fills what it is given (the debug log) keeps
    // the height it took rather than growing back under them.
    if (fit_in(below) == Fit::whole) return {below, below_top - gap};
    // Beside it at their widths, as tiles some of which scroll (as over a message list), before the page
    // is cut short.
    if (beside_fit == Fit::across) return {beside, room.bottom()};
    // The page gives way, down to a few rows, for the height the windows take; a page shorter than that
    // keeps its content whole.
    const float taken = height_taken(plan_windows(sidebar, sized, room, gap), room);
    const float kept = std::max(least_page_height, page.area.height * least_page_share);
    const float top = std::clamp(std::min(below_top, std::max(room.bottom() - taken, page.area.y + kept)), room.y,
                                 room.bottom());
    return {{room.x, top, room.width, room.bottom() - top}, top - gap};
}

PageShare WindowPlaces::share(const Box& main, int frame) const {
    if (central_panel_.width <= 0) return {main, main.bottom()};
    const float bottom = composer_top_ > 0 ? std::min(composer_top_, main.bottom()) : main.bottom();
    const Box room =
        window_room({central_panel_.x, main.y, main.right() - central_panel_.x, main.height}, room_top(bottom, frame), bottom);
    if (!page_) return {room, room.bottom()};
    return share_with_page(room, *page_, sidebar(room), planned(room, frame).first, window_gap);
}

float WindowPlaces::room_top(float bottom, int frame) const {
    const float kept = std::max(controls_bottom_, rows_bottom_);
    if (kept <= free_top_) return free_top_;
    float title = 0;
    int shown = 0;
    const Place* newest = nullptr;
    for (const auto& [name, place] : places_) {
        if (!shown_about(place, frame)) continue;
        title = std::max(title, place.title);
        ++shown;
        if (newest == nullptr || place.ordered > newest->ordered) newest = &place;
    }
    if (newest == nullptr) return kept;
    // A column of the windows shown with a few rows of each: the room reaches up over the page's
    // controls only as far as that needs. Over a short conversation's rows whichever the user asked for
    // last shows: a window opened or brought forward after the conversation was keeps its own height
    // there, else a few rows of each. Its height as it was when placed, not as its content is now, so
    // that a window whose content grows does not move the room, nor so itself from under the pointer.
    const float few_rows = std::max(title, shortest_tile);
    const float others = static_cast<float>(shown - 1) * (few_rows + tile_gap);
    // Between the status line and `kept_bottom`, where that is below it.
    const auto within = [&](float top, float kept_bottom) { return std::clamp(top, free_top_, std::max(kept_bottom, free_top_)); };
    const float below_controls = within(bottom - others - few_rows, controls_bottom_);
    const bool window_asked_last = newest->ordered > conversation_since_;
    const float own = newest->user_folded ? newest->title : newest->placed_height;
    const float newest_height = window_asked_last ? std::max(own, few_rows) : few_rows;
    const float below_rows = within(bottom - others - newest_height, rows_bottom_);
    return std::max(below_controls, below_rows);
}

void WindowPlaces::show_conversation(std::size_t conversation, int frame) {
    if (conversation_ == conversation) return;
    conversation_ = conversation;
    conversation_since_ = frame;
}

void WindowPlaces::note_page_area(const Box& area) {
    if (!page_) page_.emplace();
    page_->area = area;
}

void WindowPlaces::note_page_content(float width, float height, float bottom) {
    if (!page_) return;
    page_->width = width;
    page_->height = height;
    page_bottom_ = bottom;
}

OnScreen WindowPlaces::sidebar(const Box& room) const {
    const Place* noted = find(sidebar_opener);
    return noted != nullptr ? OnScreen{noted->box, 0, 0} : OnScreen{{room.x, room.y, 0, 0}, 0, 0};
}

int WindowPlaces::last_frame() const {
    int last = -1;
    for (const auto& [name, place] : places_) last = std::max(last, place.frame);
    return last;
}

std::string WindowPlaces::describe() const {
    const auto whole = [](float value) { return std::to_string(std::lround(value)); };
    const auto box = [&](const Box& b) { return whole(b.x) + " " + whole(b.y) + " " + whole(b.width) + " " + whole(b.height); };
    const Box room = window_room(central_panel_, room_top(composer_top_ > 0 ? composer_top_ : central_panel_.bottom(), last_frame()),
                                 central_panel_.bottom());
    std::string text = "room " + box(room) + "\ncomposer " + whole(composer_top_) + "\n";
    if (page_) {
        const Box& area = page_->area;
        text += "page " + box({area.x, area.y, area.width, page_bottom_ - area.y}) + "\ncontent " +
                box({area.x, area.y, page_->width, page_->height}) + "\n";
    }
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
    const auto still_placing = [](const auto& shown_place) { return shown_place.second->placing > 0; };
    if (std::any_of(shown.begin(), shown.end(), still_placing)) text += "placing\n";
    return text;
}

std::vector<std::string> WindowPlaces::in_order(int frame) const {
    std::vector<std::pair<int, std::string_view>> shown;
    for (const auto& [name, place] : places_) {
        if (shown_about(place, frame)) shown.emplace_back(place.ordered, name);
    }
    // Back to front; those that took their place in one frame by name.
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> names;
    for (const auto& [ordered, name] : shown) names.emplace_back(name);
    return names;
}

std::string WindowPlaces::shown_windows(int frame) const {
    const auto whole = [](float value) { return std::to_string(std::lround(value)); };
    std::string names;
    for (const std::string& name : in_order(frame)) {
        const Place& place = *find(name);
        names += name;
        if (place.user_folded) names += " folded";
        // Tiles share the room by their sizes: one that grows or shrinks places them all again.
        if (place.tiled) names += " " + whole(place.own.width) + "x" + whole(place.own.height);
        names += "\n";
    }
    return names;
}

bool WindowPlaces::covered(std::string_view name, int frame) const {
    const Place* self = find(name);
    if (self == nullptr) return false;
    const std::pair<int, std::string_view> own{self->ordered, name};
    return std::any_of(places_.begin(), places_.end(), [&](const auto& entry) {
        const auto& [other_name, other] = entry;
        return other_name != name && shown_about(other, frame) &&
               own < std::pair<int, std::string_view>{other.ordered, other_name} && overlap(other.box, self->box) > 0;
    });
}

std::vector<std::string> WindowPlaces::stacking_order() const { return in_order(last_frame()); }

std::pair<std::vector<PlannedWindow>, std::size_t> WindowPlaces::planned(const Box& room, int frame,
                                                                         std::string_view self, float width,
                                                                         float height) const {
    // The windows shown and `self`, in their order.
    std::vector<std::pair<int, std::string_view>> order;
    for (const auto& [name, window] : places_) {
        if ((!self.empty() && name == self) || shown_about(window, frame)) order.emplace_back(window.ordered, name);
    }
    std::sort(order.begin(), order.end());
    std::vector<PlannedWindow> windows;
    std::size_t self_index = 0;
    for (const auto& [ordered, name] : order) {
        const Place& window = *find(name);
        PlannedWindow planned{.title = window.title,
                              .folded = window.folded_height,
                              .narrowest = window.narrowest,
                              .least = window.least_shown};
        for (std::size_t earlier = 0; earlier < windows.size(); ++earlier) {
            if (order[earlier].second == window.opener) planned.opener = static_cast<int>(earlier);
        }
        if (name == self) {
            self_index = windows.size();
            planned.width = width;
            planned.height = window.user_folded ? window.title : height;
        } else {
            const Box& own = window.own.width > 0 ? window.own : window.box;
            planned.width = std::clamp(own.width, std::min(window.min_width, room.width), room.width);
            // Folded by the user, it leaves the others the room below its title bar.
            planned.height = window.user_folded ? window.title : std::min(std::max(own.height, window.title), room.height);
            if (window.user_moved) planned.fixed = window.box;
        }
        windows.push_back(planned);
    }
    return {std::move(windows), self_index};
}

WindowPlaces::Planned WindowPlaces::plan_for(std::string_view name, float width, float height, const Box& room,
                                             int frame) const {
    const auto [windows, self] = planned(room, frame, name, width, height);
    const WindowPlan plan = plan_windows(sidebar(room), windows, room, window_gap);
    return {plan.boxes[self], plan.tiled, plan.folded[self]};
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
