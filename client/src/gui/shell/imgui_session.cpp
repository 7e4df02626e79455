#include "gui/shell/imgui_session.hpp"

#include <cstddef>
#include <limits>
#include <malloc.h>
#include <utility>

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "gui/shell/theme.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {
namespace {

constexpr const char* glsl_version = "#version 330";
// The part of a new atlas's texture one frame sends to the driver: a few milliseconds of copying under
// the software renderer, where the whole of a large atlas (54 MB) held a frame up for tens.
constexpr std::size_t font_upload_band_bytes = std::size_t{4} << 20;

}  // namespace

struct ImGuiSession::Offered {
    Offered(BuiltFonts built, std::unique_ptr<FontTexture> uploaded)
        : fonts(std::move(built)), texture(uploaded ? std::move(uploaded) : std::make_unique<FontTexture>(*fonts.atlas)) {}
    BuiltFonts fonts;
    std::unique_ptr<FontTexture> texture;
};

ImGuiSession::ImGuiSession(GLFWwindow* window, BuiltFonts fonts) : built_(std::move(fonts)) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext(built_.atlas.get());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // A blinking caret would need a frame every half second while a field has the focus.
    io.ConfigInputTextCursorBlink = false;
    apply_theme(ImGui::GetStyle());

    // Our own callbacks feed the input (see InputFeed); the back end only reads sizes, time and cursor.
    if (!ImGui_ImplGlfw_InitForOpenGL(window, false) || !ImGui_ImplOpenGL3_Init(glsl_version) ||
        !ImGui_ImplOpenGL3_CreateDeviceObjects()) {
        ImGui::DestroyContext();
        throw Error("cannot set up the OpenGL renderer");
    }
    // The first texture goes up whole, before the first frame: nothing is drawn yet.
    font_texture_ = std::make_unique<FontTexture>(*built_.atlas);
    font_texture_->upload_rows(std::numeric_limits<std::size_t>::max());
    font_texture_->use_for(*built_.atlas);
    patches_.start_over(built_, *font_texture_);
    drop_pictures();
    // The first atlas was built on a thread of its own: its pictures and build buffers (about 10 MB)
    // were freed into that thread's malloc arena, under what the atlas keeps.
    malloc_trim(0);
}

void ImGuiSession::drop_pictures() {
    // The texture has the picture now, so ImGui's own pictures of the atlas (alpha and RGBA) can go: a
    // rebuild makes a new atlas from scratch.
    built_.atlas->ClearTexData();
    built_.atlas->ClearInputData();
}

void ImGuiSession::offer_fonts(BuiltFonts fonts, std::unique_ptr<FontTexture> texture) {
    offered_ = std::make_unique<Offered>(std::move(fonts), std::move(texture));
}

bool ImGuiSession::continue_font_upload() {
    if (!offered_ || !offered_->texture->upload_rows(font_upload_band_bytes)) return false;
    ImGui::GetIO().Fonts = offered_->fonts.atlas.get();
    offered_->texture->use_for(*offered_->fonts.atlas);
    font_texture_ = std::move(offered_->texture);
    built_ = std::move(offered_->fonts);
    offered_.reset();
    patches_.start_over(built_, *font_texture_);
    drop_pictures();
    return true;
}

ImGuiSession::~ImGuiSession() {
    offered_.reset();
    font_texture_.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
}

}  // namespace kestrion::gui
