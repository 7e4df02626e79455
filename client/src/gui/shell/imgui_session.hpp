#pragma once
// The ImGui context of the window with its GLFW and OpenGL 3 back ends, our theme and fonts, and no ini
// or log file.

#include <memory>

#include "gui/shell/atlas_patches.hpp"
#include "gui/shell/font_texture.hpp"
#include "gui/shell/fonts.hpp"
#include "gui/shell/repaint_clock.hpp"
#include "gui/shell/upload_context.hpp"
#include "gui/shell/woken_job.hpp"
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
    // last and the new atlas draws from the next frame on (the old one is dropped). Else, where glyphs
    // wait for colour, the texture drawn with is copied into colour, and drawn with once that is up
    // (the fonts stay): through `uploads` where that is lent, off the window's thread (a repaint is
    // asked for when it is done), else here, a band a frame.
    bool continue_font_upload();
    bool font_upload_pending() const { return offered_ != nullptr || coloured_ != nullptr; }
    void colour_through(UploadContext& uploads, RepaintClock& repaint) {
        uploads_ = &uploads;
        repaint_ = &repaint;
    }
    // Waits for a copy in flight, before the context goes.
    void stop_colouring();
    // Between frames: glyphs into the atlas drawn with (what the user types keeps its room there
    // meanwhile, through `patches`); returns the characters of those that wait for the next atlas.
    std::vector<char32_t> add_glyphs(std::vector<LooseGlyph> glyphs) { return patches_.add(std::move(glyphs)); }
    AtlasPatches& patches() { return patches_; }

private:
    struct Offered;

    void drop_pictures();
    void continue_colouring();
    void colour_off_the_window();
    void draw_in_colour(std::unique_ptr<FontTexture> coloured);

    // Shared with the context rather than owned by it, so it goes after the context.
    BuiltFonts built_;
    std::unique_ptr<FontTexture> font_texture_;
    std::unique_ptr<Offered> offered_;
    std::unique_ptr<FontTexture> coloured_;   // the texture drawn with, going up again in colour here
    // The same off the window's thread, for the atlas `colouring_for_`; the texture it copies stays
    // (`retired_`, where a new atlas has come meanwhile) until it is done.
    WokenJob<std::unique_ptr<FontTexture>> colouring_;
    const ImFontAtlas* colouring_for_ = nullptr;
    std::unique_ptr<FontTexture> retired_;
    UploadContext* uploads_ = nullptr;
    RepaintClock* repaint_ = nullptr;
    AtlasPatches patches_;
};

}  // namespace kestrion::gui
