/*
 * Draws a gap, then a bordered box holding a white heading-font title above a muted hint, both
 * wrapped to one width limit.
 */
#include "gui/views/empty_state.hpp"

#include <imgui.h>

#include "gui/views/view_services.hpp"
#include "gui/views/widgets.hpp"

namespace kestrion::gui {
namespace {

constexpr float space_above = 28;
const ImVec2 box_margin{20, 18};
constexpr float box_rounding = 12;
constexpr float content_max_width = 420;
constexpr float title_points = 18;
constexpr float title_gap = 4;

}  // namespace

void empty_state(std::string_view title, std::string_view hint, ViewServices& services) {
    ImGui::Dummy({0, space_above});
    BoxedGroup box(box_margin, box_margin, box_rounding, colour::box_fill, colour::box_border);
    // The wrap position is an x within the window, not a width, so it is counted from the cursor,
    // which must already stand inside the box. With the cursor at 30, lines wrap at 450.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + content_max_width);
    {
        FontAt title_font(services.fonts.heading, title_points);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colour::white));
        text(title);
        ImGui::PopStyleColor();
    }
    ImGui::Dummy({0, title_gap});
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colour::muted_text));
    text(hint);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

}  // namespace kestrion::gui
