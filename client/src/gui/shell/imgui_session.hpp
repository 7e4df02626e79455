#pragma once
// The ImGui context of the window with its GLFW and OpenGL 3 back ends, our theme and fonts, and no ini
// or log file.

#include <memory>

#include "gui/shell/font_texture.hpp"
#include "gui/shell/fonts.hpp"
#include "gui/views/view_services.hpp"

struct GLFWwindow;

namespace kestrion::gui {

class ImGuiSession {
public:
    // Takes the fonts built for it (build_fonts).
    ImGuiSession(GLFWwindow* window, BuiltFonts fonts);
    ImGuiSession(const ImGuiSession&) = delete;
    ImGuiSession& operator=(const ImGuiSession&) = delete;
    ~ImGuiSession();

    const ViewFonts& fonts() const { return built_.fonts; }
    // Between frames only: the new atlas draws from the next frame on, the old one is dropped.
    void replace_fonts(BuiltFonts fonts);

private:
    void upload_fonts();

    // Shared with the context rather than owned by it, so it goes after the context.
    BuiltFonts built_;
    std::unique_ptr<FontTexture> font_texture_;
};

}  // namespace kestrion::gui
