#include "gui/views/placed_window.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/view_services.hpp"
#include "gui/views/window_tiles.hpp"

namespace kestrion::gui {
namespace {

// Frames in which a window that opens, or whose main window changed its size, is still put beside its
// opener: the toolkit measures a new window in its first frame and sizes it in the second; the third
// shows it where it belongs (an opener drawn after it has its new place by then).
constexpr int placing_frames = 3;
// A window whose content settles within this many frames of its opening is placed again for its final
// size (its first rows often arrive with the job that opened it), over this many frames.
constexpr int settling_frames = 8;
constexpr int replacing_frames = 2;
// Resizes in a row after which a window follows only a content that holds still.
constexpr int most_resizes_in_a_row = 4;
// The toolkit floors positions and sizes to whole points.
constexpr float size_tolerance = 1.0F;

Box main_window() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    return {viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkSize.x, viewport->WorkSize.y};
}

bool differs(float a, float b) { return std::fabs(a - b) > size_tolerance; }

// The toolkit drags a window from the press on its title bar on, and would pull one that the press
// moved elsewhere (a folded tile brought forward to its column's end) back under the pointer, which
// would read as the user's move: a window put elsewhere while held is let go.
void stop_toolkit_drag(const ImGuiWindow* window) {
    ImGuiContext& context = *ImGui::GetCurrentContext();
    if (context.MovingWindow == nullptr || context.MovingWindow->RootWindow != window) return;
    context.MovingWindow = nullptr;
    ImGui::ClearActiveID();
}

}  // namespace

void order_placed_windows(WindowPlaces& places) {
    const std::vector<std::string> order = places.stacking_order();
    std::vector<ImGuiWindow*> windows;
    for (const std::string& name : order) {
        WindowPlaces::Place& place = places.place(name);
        ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
        if (window == nullptr) continue;
        // One that just opened or was brought forward comes in front of everything.
        if (place.to_front) ImGui::BringWindowToDisplayFront(window);
        place.to_front = false;
        windows.push_back(window);
    }
    // Each of the others keeps behind the one after it in the order, so that none covers what one behind
    // it keeps in view; the toolkit's own windows (the quick switcher, a list that is open) keep theirs.
    for (std::size_t index = windows.size(); index-- > 1;) {
        if (ImGui::FindWindowDisplayIndex(windows[index - 1]) > ImGui::FindWindowDisplayIndex(windows[index]))
            ImGui::BringWindowToDisplayBehind(windows[index - 1], windows[index]);
    }
    for (const std::string& name : order) {
        if (ImGuiWindow* window = ImGui::FindWindowByName(name.c_str())) places.place(name).layer = ImGui::FindWindowDisplayIndex(window);
    }
    // A click on a window itself (its title bar or background, not one of its controls) brings it
    // forward, as the toolkit judges such a click when the frame ends.
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    if (!context.IO.MouseClicked[0] || context.ActiveId != 0 || context.HoveredId != 0 || context.HoveredWindow == nullptr)
        return;
    const std::string_view clicked = context.HoveredWindow->RootWindow->Name;
    if (std::find(order.begin(), order.end(), clicked) != order.end()) places.raise(clicked);
}

float shared_page_height(WindowPlaces& places, float height) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    places.note_page_area({top.x, top.y, ImGui::GetContentRegionAvail().x, height});
    const float bottom = places.share(main_window(), ImGui::GetFrameCount()).page_bottom;
    return std::clamp(bottom - top.y, 1.0F, height);
}

void note_shared_page(WindowPlaces& places) {
    const ImGuiWindow* page = ImGui::GetCurrentWindowRead();
    // In whole points up, as the toolkit measures it for the scroll bar: an area of that height needs none.
    const ImVec2 content{std::ceil(page->DC.CursorMaxPos.x - page->DC.CursorStartPos.x),
                         std::ceil(page->DC.CursorMaxPos.y - page->DC.CursorStartPos.y)};
    places.note_page_content(content.x, content.y, page->Pos.y + page->Size.y);
}

PlacedWindow::PlacedWindow(Desktop& desktop, ViewServices& services, const char* title, WindowRules rules)
    : desktop_(desktop), places_(services.windows), title_(title), rules_(rules) {}

void PlacedWindow::repaint() {
    if (desktop_.services.gui) desktop_.services.gui->request_repaint();
}

void PlacedWindow::prepare(WindowPlaces::Place& place, bool opening) {
    const Box main = main_window();
    const int frame = ImGui::GetFrameCount();
    const ImGuiWindow* drawn = ImGui::FindWindowByName(title_);
    const ImGuiWindow* shown = opening ? nullptr : drawn;
    // Folded or unfolded by the user since the frame before (its arrow, a double click on its title
    // bar): one the tiles folded and the user unfolds is brought forward, as a click on it would; one the
    // user folds leaves the others the room below its title bar. One that opens again opens unfolded,
    // however it was when it closed.
    const bool collapsed = drawn != nullptr && drawn->Collapsed;
    if (opening) place.fold_told = collapsed;
    if (place.fold_told && !collapsed) place.raise = true;
    place.user_folded = collapsed && !place.fold_told;
    // Brought forward where a window in front of it covers some of it or the tiles folded it: it takes
    // the end of the order, and all are placed again in that order (among the tiles, at its column's end,
    // unfolded).
    if (place.raise && !opening && (place.folded || places_.covered(title_, frame))) {
        place.ordered = frame;
        place.to_front = true;
    }
    room_ = places_.room(main, frame);
    // The toolkit's own least size holds for every window.
    const ImVec2 least = ImGui::GetStyle().WindowMinSize;
    place.min_width = std::max(rules_.min_width, least.x);
    // One that fits itself to its content keeps its content's width.
    place.narrowest = fits_itself_ ? 0.0F : std::max(place.min_width, narrowest_tile);
    const float min_width = std::min(place.min_width, room_.width);
    const bool main_resized = differs(place.main_width, main.width) || differs(place.main_height, main.height);
    place.main_width = main.width;
    place.main_height = main.height;
    // A room that ends elsewhere (the composer shown or not, a new width) or begins elsewhere below the
    // status line (a page's content above it); not one whose top moved with the status line for a
    // banner, which would move every window away from under the pointer (the windows in its way make
    // room as little as they must).
    const float below_free_top = room_.y - places_.free_top();
    const bool room_changed = differs(place.room.x, room_.x) || differs(place.room.width, room_.width) ||
                              differs(place.room.bottom(), room_.bottom()) ||
                              differs(place.room_below_free_top, below_free_top);
    place.room = room_;
    place.room_below_free_top = below_free_top;
    std::string company = places_.shown_windows(frame);
    const bool company_changed = company != place.company;
    place.company = std::move(company);

    if (opening) {
        const WindowPlaces::Place* opener = places_.find(rules_.opened_from);
        place.opener = opener != nullptr && opener->frame >= frame - 1 ? rules_.opened_from : sidebar_opener;
        place.placing = placing_frames;
        place.opened = frame;
        place.ordered = frame;
        place.to_front = true;
        place.closed = false;
        place.user_moved = false;
        place.user_sized = false;
        place.resizes_in_a_row = 0;
        place.folded = false;
    } else {
        // What the user did to the window since the frame before: the toolkit moves a window the user
        // drags before it is begun (and resizes it from its grip in `begin`, see there).
        if (shown != nullptr) {
            if (differs(shown->Pos.x, place.box.x) || differs(shown->Pos.y, place.box.y)) {
                place.user_moved = true;
                place.wanted = {shown->Pos.x, shown->Pos.y, place.box.width, place.box.height};
            }
            if (!shown->Collapsed && !fits_itself_ &&
                (differs(shown->SizeFull.x, place.unfolded.width) || differs(shown->SizeFull.y, place.unfolded.height))) {
                take_users_size(place, shown->SizeFull);
            }
        }
        // A new room (the main window's size, the composer shown or not) or a window more or fewer
        // places the window again as if it opened now; one the user moved keeps its place as far as
        // the room allows.
        if ((main_resized || room_changed || company_changed) && !place.user_moved)
            place.placing = std::max(place.placing, placing_frames);
        if (main_resized) place.resizes_in_a_row = 0;
    }

    // Its own size where the room allows; before it was ever measured, what the toolkit gave it.
    const bool measured = place.own.width > 0;
    const Box& known = measured ? place.own : place.box;
    float width = std::clamp(known.width, min_width, room_.width);
    const float height = std::min(std::max(known.height, least.y), room_.height);
    placing_ = place.placing > 0;
    if (placing_) {
        // Not cut to this room, which may itself have been made for a height it was placed at before.
        place.placed_height = std::max(known.height, least.y);
        const WindowPlaces::Planned planned = places_.plan_for(title_, width, height, room_, frame);
        place.wanted = planned.box;
        place.tiled = planned.tiled;
        place.folded = planned.folded;
        --place.placing;
        repaint();
    }
    // A tile narrowed for a column beside it keeps to its column.
    if (place.tiled && !place.user_sized) width = std::max(std::min(width, place.wanted.width), min_width);
    // In its place: as high as it was placed, growing down only, so that a window whose content grows
    // never moves away from under the pointer by itself; a smaller room moves it as little as it must.
    // One that fits itself is as wide as the toolkit drew it (with a scroll bar where it is cut short).
    const float drawn_width = fits_itself_ && measured ? std::max(width, std::min(place.box.width, room_.width)) : width;
    const Box at =
        keep_within({place.wanted.x, place.wanted.y, drawn_width, std::min(place.wanted.height, room_.height)}, room_);
    // A tile keeps to its share of the room; the others may grow down to the room's bottom.
    tallest_ = std::max(place.tiled ? std::min(room_.bottom(), at.bottom()) - at.y : room_.bottom() - at.y, 0.0F);
    ImGui::SetNextWindowSizeConstraints({min_width, 0.0F}, {room_.width, tallest_});
    ImGui::SetNextWindowPos({at.x, at.y});
    if (drawn != nullptr && (differs(drawn->Pos.x, at.x) || differs(drawn->Pos.y, at.y))) stop_toolkit_drag(drawn);
    // The toolkit folds a window to its title bar, and shows so on its arrow; one without an arrow is
    // given its title bar's height instead.
    const bool folds_itself = place.folded && can_fold_;
    if (can_fold_ && place.folded != place.fold_told) ImGui::SetNextWindowCollapsed(place.folded);
    place.fold_told = folds_itself;
    // The toolkit fits a window that sizes itself every frame; the others take their own size, or while
    // folded keep the size they unfold to.
    size_set_ = measured && !fits_itself_ && !folds_itself && !place.user_folded;
    // Never less than the toolkit's least size, which it would keep instead: that is no size of the user's.
    // A tile narrowed for a column beside it is given the height of its scroll bar too.
    const float shown_height = place.tiled && !place.user_sized ? std::max(height, place.wanted.height) : height;
    given_size_ = {std::max(width, least.x), std::max(std::min(shown_height, tallest_), least.y)};
    if (size_set_) ImGui::SetNextWindowSize(given_size_);
    // Folded, one that fits itself would keep the width it last fitted, in another room perhaps: it
    // shows its own, as it does when it unfolds.
    if (fits_itself_ && folds_itself && measured) ImGui::SetNextWindowSize(given_size_);
    if (place.raise) {
        ImGui::SetNextWindowFocus();
        place.raise = false;
    }
}

bool PlacedWindow::begin(bool* open, ImGuiWindowFlags flags) {
    WindowPlaces::Place& place = places_.place(title_);
    const int frame = ImGui::GetFrameCount();
    const bool opening = place.frame != frame - 1;
    fits_itself_ = (flags & ImGuiWindowFlags_AlwaysAutoResize) != 0;
    can_fold_ = (flags & ImGuiWindowFlags_NoCollapse) == 0;
    title_height_ = ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2;
    prepare(place, opening);

    begun_ = true;
    // The order front to back is the windows' own (order_placed_windows): a click gives the keyboard
    // without bringing a window in front of those that leave its controls in view.
    const bool shown =
        ImGui::Begin(title_, open, flags | ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBringToFrontOnFocus);
    place.closed = open != nullptr && !*open;
    // The windows drawn before it in this frame take its room in the next.
    if (place.closed) repaint();
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    if (size_set_ && !ImGui::IsWindowCollapsed() && (differs(size.x, given_size_.x) || differs(size.y, given_size_.y))) {
        // Any other size than the one given is the user's own, from the resize grip.
        take_users_size(place, size);
    }
    place.box = {pos.x, pos.y, size.x, size.y};
    const ImVec2 unfolded = ImGui::GetCurrentWindowRead()->SizeFull;
    place.unfolded = {0, 0, unfolded.x, unfolded.y};
    place.title = title_height_;
    // Without its arrow the toolkit draws it no shorter than its title bar and its rounded corners.
    const ImGuiStyle& style = ImGui::GetStyle();
    place.folded_height = can_fold_ ? title_height_
                                    : std::max(style.WindowMinSize.y, title_height_ + std::max(style.WindowRounding - 1, 0.0F));
    place.kept = title_height_;
    place.frame = frame;
    grouped_ = shown;
    if (grouped_) {
        // Without the scroll bars, which a window at its own size does not have.
        const ImVec2 content = ImGui::GetContentRegionAvail();
        const ImVec2 scroll_bars = ImGui::GetCurrentWindowRead()->ScrollbarSizes;
        decoration_ = {size.x - content.x - scroll_bars.x, size.y - content.y - scroll_bars.y};
        ImGui::BeginGroup();
    }
    return shown;
}

void PlacedWindow::take_users_size(WindowPlaces::Place& place, ImVec2 size) {
    place.user_sized = true;
    place.own = {0, 0, size.x, size.y};
    place.wanted.width = size.x;
    place.wanted.height = size.y;
}

void PlacedWindow::keep_in_view_above_here() {
    WindowPlaces::Place& place = places_.place(title_);
    place.kept = std::max(place.kept, ImGui::GetItemRectMax().y - place.box.y);
}

void PlacedWindow::keep_unscrolled_above_here() {
    WindowPlaces::Place& place = places_.place(title_);
    const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    // From the window's top as if it were not scrolled.
    const float shown = ImGui::GetItemRectMax().y + ImGui::GetStyle().WindowPadding.y + window->Scroll.y - place.box.y;
    if (differs(shown, place.least_shown)) repaint();
    place.least_shown = shown;
    // A window placed shorter than that (a small main window, where no column has room for it) opens
    // scrolled down just so far that the control shows at its bottom; the user may scroll back up, and
    // a field the user is typing in stays where it is.
    const bool typed_in = ImGui::GetCurrentContext()->ActiveIdWindow == window;
    if (!placing_ || place.folded || place.user_folded || typed_in) return;
    const float visible_bottom = window->InnerRect.Max.y - place.box.y;
    const float scroll = std::min(shown - visible_bottom, window->ScrollMax.y);
    if (scroll > window->Scroll.y + size_tolerance) ImGui::SetScrollY(scroll);
}

void PlacedWindow::learn_own_size(WindowPlaces::Place& place, ImVec2 content) {
    if (place.user_sized) return;
    const ImVec2 wanted{content.x + decoration_.x, content.y + decoration_.y};
    // Where the room limits the window its content may have given way (names cut to the width, text
    // wrapped): there its own size stays what it was, so that it grows back once there is room.
    const bool limited_across = place.box.width >= room_.width - size_tolerance ||
                                (place.tiled && place.wanted.width < place.own.width - size_tolerance);
    const bool limited_down = place.box.height >= tallest_ - size_tolerance;
    const float width = limited_across && wanted.x < place.own.width ? place.own.width : wanted.x;
    const float height = limited_down && wanted.y < place.own.height ? place.own.height : wanted.y;
    const bool steady = !differs(width, place.measured.width) && !differs(height, place.measured.height);
    place.measured = {0, 0, width, height};
    if (!differs(width, place.own.width) && !differs(height, place.own.height)) {
        place.resizes_in_a_row = 0;
        return;
    }
    // After a few resizes in a row only a content that stays one size for two frames is followed: one
    // that changes with the window's size would otherwise resize it every frame.
    if (place.resizes_in_a_row >= most_resizes_in_a_row && !steady) return;
    place.resizes_in_a_row = std::min(place.resizes_in_a_row + 1, most_resizes_in_a_row);
    place.own = {0, 0, width, height};
    if (!place.user_moved && ImGui::GetFrameCount() - place.opened < settling_frames)
        place.placing = std::max(place.placing, replacing_frames);
    repaint();
}

PlacedWindow::~PlacedWindow() {
    if (!begun_) return;
    if (grouped_) {
        ImGui::EndGroup();
        learn_own_size(places_.place(title_), ImGui::GetItemRectSize());
    }
    ImGui::End();
}

}  // namespace kestrion::gui
