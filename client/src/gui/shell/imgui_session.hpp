#pragma once
// The ImGui context of the window with its GLFW and OpenGL 3 back ends, our theme and fonts, and no ini
// or log file.

#include <memory>

#include "gui/shell/font_texture.hpp"
#include "gui/views/view_services.hpp"

struct GLFWwindow;

namespace kestrion::gui {

class ImGuiSession {
public:
    explicit ImGuiSession(GLFWwindow* window);
    ImGuiSession(const ImGuiSession&) = delete;
    ImGuiSession& operator=(const ImGuiSession&) = delete;
    ~ImGuiSession();

    const ViewFonts& fonts() const { return fonts_; }

private:
    ViewFonts fonts_;
    std::unique_ptr<FontTexture> font_texture_;
};

}  // namespace kestrion::gui
