/*
 * Gives an ImGuiStyle the desktop's look from the constants below. It starts from ImGui's dark
 * colours, so an entry not set here keeps that theme's value, then sets colours, corner radii and
 * spacing. Several entries share one constant, so changing a colour such as accent moves buttons,
 * tabs, selected entries and marked text together.
 */
#include "gui/shell/theme.hpp"

#include <imgui.h>

namespace kestrion::gui {
namespace {

// Scales channels of 0 to 255 down to 0 to 1 at full opacity: rgb(101, 118, 255) gives about
// (0.396, 0.463, 1, 1).
ImVec4 rgb(int red, int green, int blue) {
    return ImVec4(static_cast<float>(red) / 255.0F, static_cast<float>(green) / 255.0F,
                  static_cast<float>(blue) / 255.0F, 1.0F);
}

// rgb is not constexpr, so another file's static initialiser may run before these are set and must
// not rely on them.
const ImVec4 text_colour = rgb(242, 243, 245);
const ImVec4 white = rgb(255, 255, 255);
const ImVec4 accent = rgb(101, 118, 255);
const ImVec4 rest_border = rgb(42, 46, 58);
const ImVec4 rest_fill = rgb(60, 60, 60);  // the dark theme's resting widget fill
const ImVec4 hovered_fill = rgb(42, 47, 59);
const ImVec4 window_background = rgb(24, 27, 34);
const ImVec4 panel_background = rgb(17, 19, 24);
const ImVec4 faint_background = rgb(34, 38, 48);
const ImVec4 darkest_background = rgb(12, 14, 18);

constexpr float widget_rounding = 8.0F;
constexpr float window_rounding = 12.0F;
constexpr float menu_rounding = 10.0F;
constexpr float item_spacing_x = 8.0F;
constexpr float item_spacing_y = 7.0F;
constexpr float button_padding_x = 10.0F;
constexpr float interactive_row_height = 32.0F;
// Sets no font size: it only feeds the vertical padding, (32 - 15) / 2 = 8.5 above and below, and
// 15 + 17 = 32. With a body font of another size the rows miss that height.
constexpr float body_text_size = 15.0F;
constexpr float scroll_bar_width = 8.0F;
// Fields and check boxes are filled darker than the page by a shade only: their frame draws the outline.
constexpr float frame_border_width = 1.0F;

}  // namespace

void apply_theme(ImGuiStyle& style) {
    // Must come first, as it writes the style's colours and would undo the ones below.
    ImGui::StyleColorsDark(&style);
    ImVec4* colours = style.Colors;

    colours[ImGuiCol_Text] = text_colour;
    colours[ImGuiCol_Separator] = rest_border;
    // Also the outline of fields, where (42, 46, 58) stands out from their (12, 14, 18) fill.
    colours[ImGuiCol_Border] = rest_border;

    colours[ImGuiCol_Button] = rest_fill;
    colours[ImGuiCol_ButtonHovered] = hovered_fill;
    colours[ImGuiCol_ButtonActive] = accent;
    colours[ImGuiCol_FrameBg] = darkest_background;  // text fields
    colours[ImGuiCol_FrameBgHovered] = hovered_fill;
    // Same as at rest, so a field loses its hover fill while it is being edited.
    colours[ImGuiCol_FrameBgActive] = darkest_background;
    colours[ImGuiCol_Header] = accent;  // a selected entry
    colours[ImGuiCol_HeaderHovered] = hovered_fill;
    colours[ImGuiCol_HeaderActive] = accent;
    colours[ImGuiCol_Tab] = rest_fill;
    colours[ImGuiCol_TabHovered] = hovered_fill;
    colours[ImGuiCol_TabActive] = accent;
    colours[ImGuiCol_CheckMark] = white;
    colours[ImGuiCol_SliderGrab] = text_colour;
    colours[ImGuiCol_SliderGrabActive] = white;
    colours[ImGuiCol_TextSelectedBg] = accent;

    colours[ImGuiCol_WindowBg] = window_background;
    colours[ImGuiCol_PopupBg] = window_background;
    // Zero alpha lets the parent window's background show through child areas.
    colours[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    colours[ImGuiCol_MenuBarBg] = panel_background;
    colours[ImGuiCol_TitleBg] = panel_background;
    colours[ImGuiCol_TitleBgActive] = faint_background;
    colours[ImGuiCol_TitleBgCollapsed] = panel_background;
    colours[ImGuiCol_TableRowBgAlt] = faint_background;
    colours[ImGuiCol_ScrollbarBg] = darkest_background;

    style.FrameRounding = widget_rounding;
    style.GrabRounding = widget_rounding;
    style.TabRounding = widget_rounding;
    style.ChildRounding = widget_rounding;
    style.WindowRounding = window_rounding;
    style.PopupRounding = menu_rounding;

    style.ItemSpacing = ImVec2(item_spacing_x, item_spacing_y);
    // Rows of the body font come out at the interactive row height.
    style.FramePadding = ImVec2(button_padding_x, (interactive_row_height - body_text_size) / 2.0F);
    style.ScrollbarSize = scroll_bar_width;
    style.FrameBorderSize = frame_border_width;
}

}  // namespace kestrion::gui
