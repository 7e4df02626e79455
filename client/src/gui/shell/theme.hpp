#pragma once
// The look of the desktop: ImGui's dark theme with our colours, corner radii and spacing.

struct ImGuiStyle;

namespace kestrion::gui {

void apply_theme(ImGuiStyle& style);

}  // namespace kestrion::gui
