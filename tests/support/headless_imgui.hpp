#pragma once
// An ImGui context with no window behind it, for tests that draw frames of their own: the default
// font, no settings file, each frame as long as `frame_seconds`.

#include <imgui.h>

namespace kestrion::testing {

inline void create_headless_imgui(ImVec2 display_size, float frame_seconds) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = display_size;
    io.DeltaTime = frame_seconds;
    io.Fonts->AddFontDefault();
    io.Fonts->Build();
}

}  // namespace kestrion::testing
