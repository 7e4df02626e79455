#include "gui/views/placed_window.hpp"

#include <algorithm>
#include <cmath>

#include "gui/desktop/desktop.hpp"
#include "gui/views/view_services.hpp"

namespace kestrion::gui {
namespace {

// Frames in which a window that opens is still put beside its opener: the toolkit measures a new
// window in its first frame and sizes it in the second; the third shows it where it belongs.
constexpr int placing_frames = 3;
// The toolkit fits a window's size over two frames.
constexpr int fitting_frames = 2;
constexpr int most_fits_in_a_row = 4;
// A window whose content settles within this many frames of its opening is placed again for its final
// size (its first rows often arrive with the job that opened it).
constexpr int settling_frames = 8;
constexpr float gap = 16.0F;
constexpr float size_tolerance = 0.5F;

Box main_window() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    return {viewport->WorkPos.x, viewport->WorkPos.y, viewport->WorkSize.x, viewport->WorkSize.y};
}

bool differs(float a, float b) { return std::fabs(a - b) > size_tolerance; }

// The part of the windows' `area` over the central panel; the whole area before the panel is drawn.
Box central_room(const Box& panel, const Box& area) {
    if (panel.width <= 0) return area;
    const float left = std::clamp(panel.x, area.x, area.right());
    return {left, area.y, area.right() - left, area.height};
}

}  // namespace

PlacedWindow::PlacedWindow(Desktop& desktop, ViewServices& services, const char* title, WindowRules rules)
    : desktop_(desktop), places_(services.windows), title_(title), rules_(rules) {}

void PlacedWindow::repaint() {
    if (desktop_.services.gui) desktop_.services.gui->request_repaint();
}

void PlacedWindow::prepare(WindowPlaces::Place& place, bool opening, bool fits_itself) {
    const Box main = main_window();
    const float top = std::clamp(places_.free_top(), main.y, std::max(main.y, main.bottom() - title_height_));
    const Box area{main.x, top, main.width, main.bottom() - top};
    // Windows open over the central panel, not over the rail and the sidebar: none is wider than the
    // panel, and a content wider or taller than that scrolls inside.
    const Box panel = central_room(places_.central_panel(), area);
    const float min_width = std::min(rules_.min_width, panel.width);
    // A window in place grows down to the main window's bottom edge and scrolls beyond: it never moves
    // away from under the pointer by itself.
    const bool in_place = !opening && place.placing == 0 && place.frame >= 0;
    const float tallest = in_place ? std::clamp(main.bottom() - place.box.y, title_height_ * 2, area.height) : area.height;
    room_ = {panel.x, panel.y, panel.width, tallest};
    min_width_ = min_width;
    ImGui::SetNextWindowSizeConstraints({min_width, 0.0F}, {panel.width, tallest});

    if (opening) {
        const WindowPlaces::Place* opener = places_.find(rules_.opened_from);
        const int frame = ImGui::GetFrameCount();
        place.opener = opener != nullptr && opener->frame >= frame - 1 ? rules_.opened_from : sidebar_opener;
        place.placing = placing_frames;
        place.opened = frame;
        // A window the toolkit has drawn before keeps its old size unless told to fit again.
        place.fit = place.frame >= 0 && !fits_itself;
        place.user_sized = false;
        place.fits_in_a_row = 0;
    }
    if (place.placing > 0) {
        const ImGuiStyle& style = ImGui::GetStyle();
        float width = place.box.width;
        float height = place.box.height;
        if (place.content.width > 0) {
            width = std::max(width, place.content.width + style.WindowPadding.x * 2);
            height = std::max(height, place.content.height + style.WindowPadding.y * 2 + title_height_);
        }
        width = std::clamp(width, min_width, panel.width);
        height = std::min(height, panel.height);
        const WindowPlaces::Place* opener = places_.find(place.opener);
        const Box beside = opener != nullptr ? opener->box : Box{main.x, top, 0, 0};
        const Box at = place_beside(beside, opener != nullptr ? opener->title : 0.0F, width, height, panel, gap);
        ImGui::SetNextWindowPos({at.x, at.y});
        --place.placing;
        repaint();
    } else if (place.frame >= 0) {
        const Box kept = keep_inside(place.box, main);
        if (kept.x != place.box.x || kept.y != place.box.y) ImGui::SetNextWindowPos({kept.x, kept.y});
    }
    if (place.fit && !fits_itself) {
        ImGui::SetNextWindowSize({0.0F, 0.0F});
        place.fit = false;
        place.fitting = fitting_frames;
    }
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
    title_height_ = ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2;
    const bool placing = place.placing > 0 || opening;
    const Box before = place.box;
    prepare(place, opening, fits_itself_);

    begun_ = true;
    const bool shown = ImGui::Begin(title_, open, flags | ImGuiWindowFlags_HorizontalScrollbar);
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const bool fitting = place.fitting > 0;
    if (fitting) --place.fitting;
    if (!placing && !fitting && !fits_itself_ && !ImGui::IsWindowCollapsed()) {
        // Any change of size but the one the main window's limits make is the user's own.
        const float expected_width = std::clamp(before.width, min_width_, room_.width);
        const float expected_height = std::min(before.height, room_.height);
        if (differs(size.x, expected_width) || differs(size.y, expected_height)) place.user_sized = true;
    }
    place.box = {pos.x, pos.y, size.x, size.y};
    place.title = title_height_;
    place.frame = frame;
    grouped_ = shown;
    if (grouped_) ImGui::BeginGroup();
    return shown;
}

PlacedWindow::~PlacedWindow() {
    if (!begun_) return;
    if (grouped_) {
        ImGui::EndGroup();
        WindowPlaces::Place& place = places_.place(title_);
        const ImVec2 size = ImGui::GetItemRectSize();
        const bool changed = differs(size.x, place.content.width) || differs(size.y, place.content.height);
        if (changed && !place.user_sized && place.fits_in_a_row < most_fits_in_a_row) {
            place.fit = !fits_itself_;
            ++place.fits_in_a_row;
            if (ImGui::GetFrameCount() - place.opened < settling_frames) place.placing = std::max(place.placing, fitting_frames);
            repaint();
        } else if (!changed) {
            place.fits_in_a_row = 0;
        }
        place.content = {0, 0, size.x, size.y};
    }
    ImGui::End();
}

}  // namespace kestrion::gui
