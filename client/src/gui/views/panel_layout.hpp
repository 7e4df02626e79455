#pragma once
// The three fixed panels of the window: the rail and the sidebar on the left, the central panel in the
// rest. Each is an undecorated ImGui window of its own that stays behind the floating windows.

#include <functional>

namespace kestrion::gui {

struct PanelContents {
    std::function<void()> rail;
    std::function<void()> sidebar;
    std::function<void()> central;
};

void lay_out_panels(const PanelContents& contents);

}  // namespace kestrion::gui
