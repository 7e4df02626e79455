/*
 * Places three windows side by side over the main viewport's work area. The rail and sidebar have
 * fixed widths and the central panel gets what is left. `lay_out_panels` works out the columns,
 * and `panel` opens each window, runs the caller's contents inside it and closes it.
 */
#include "gui/views/panel_layout.hpp"

#include <algorithm>

#include <imgui.h>

namespace kestrion::gui {
namespace {

constexpr float rail_width = 76.0F;
constexpr float rail_margin = 10.0F;
constexpr float sidebar_width = 210.0F;
constexpr float sidebar_margin = 12.0F;
constexpr float central_margin = 16.0F;

struct PanelSpec {
    const char* id;
    // Measured from the left edge of the work area, not of the screen.
    float left;
    float width;
    float margin;
    ImVec4 fill;
};

ImVec4 opaque_colour(int red, int green, int blue) {
    return ImVec4(static_cast<float>(red) / 255.0F, static_cast<float>(green) / 255.0F,
                  static_cast<float>(blue) / 255.0F, 1.0F);
}

void panel(const PanelSpec& spec, const std::function<void()>& contents) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // ImGui applies the next-window settings to the following `Begin`, so they have to be set
    // before it.
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + spec.left, viewport->WorkPos.y));
    ImGui::SetNextWindowSize(ImVec2(spec.width, viewport->WorkSize.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(spec.margin, spec.margin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, spec.fill);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin(spec.id, nullptr, flags);
    // The panel's own spacing rules are the theme's; only the frame around it is ours.
    ImGui::PopStyleColor();
    // The count must equal the style variables pushed above, or ImGui's style stack goes out of
    // balance.
    ImGui::PopStyleVar(3);
    // Calling an empty `std::function` throws, so a panel without contents is drawn bare.
    if (contents) contents();
    ImGui::End();
}

}  // namespace

void lay_out_panels(const PanelContents& contents) {
    const float window_width = ImGui::GetMainViewport()->WorkSize.x;
    const float central_left = rail_width + sidebar_width;
    panel({"##rail", 0.0F, rail_width, rail_margin, opaque_colour(12, 14, 18)}, contents.rail);
    panel({"##sidebar", rail_width, sidebar_width, sidebar_margin, opaque_colour(24, 27, 34)}, contents.sidebar);
    // In a work area 1280 wide the central panel starts at 76 + 210 = 286 and is 994 wide; below
    // 286 the width stops at 0 instead of going negative.
    panel({"##central", central_left, std::max(window_width - central_left, 0.0F), central_margin,
           opaque_colour(17, 19, 24)},
          contents.central);
}

}  // namespace kestrion::gui
