#pragma once
// The ImGui context of the window with its GLFW and OpenGL 3 back ends, our theme and fonts, and no ini
// or log file.

#include <memory>

#include "gui/shell/atlas_patches.hpp"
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
    // A new atlas to draw with once its texture is up (it replaces one still going up); `texture`,
    // when the atlas's picture already went up on another thread.
    void offer_fonts(BuiltFonts fonts, std::unique_ptr<FontTexture> texture);
    // Between frames only: sends the next band of the offered atlas's texture; true when that was the
    // last and the new atlas draws from the next frame on (the old one is dropped).
    bool continue_font_upload();
    bool font_upload_pending() const { return offered_ != nullptr; }
    // Between frames: glyphs into the atlas drawn with; returns the characters of those that wait for
    // the next atlas.
    std::vector<char32_t> add_glyphs(std::vector<LooseGlyph> glyphs) { return patches_.add(std::move(glyphs)); }

private:
    struct Offered;

    void drop_pictures();

    // Shared with the context rather than owned by it, so it goes after the context.
    BuiltFonts built_;
    std::unique_ptr<FontTexture> font_texture_;
    std::unique_ptr<Offered> offered_;
    AtlasPatches patches_;
};

}  // namespace kestrion::gui
