#include "gui/shell/imgui_session.hpp"

#include <chrono>
#include <cstddef>
#include <limits>
#include <malloc.h>
#include <utility>

#include <GLFW/glfw3.h>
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
// The same off the window's thread, where each call holds the driver's texture lock that the window's
// drawing waits for (font_rebuilder.cpp).
constexpr std::size_t off_window_band_bytes = std::size_t{1} << 20;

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
    if (offered_) {
        if (!offered_->texture->upload_rows(font_upload_band_bytes)) return false;
        ImGui::GetIO().Fonts = offered_->fonts.atlas.get();
        offered_->texture->use_for(*offered_->fonts.atlas);
        // A copy in flight still reads the texture drawn with so far.
        if (colouring_.valid()) retired_ = std::move(font_texture_);
        font_texture_ = std::move(offered_->texture);
        built_ = std::move(offered_->fonts);
        offered_.reset();
        coloured_.reset();   // of the atlas just dropped
        patches_.start_over(built_, *font_texture_);
        drop_pictures();
        return true;
    }
    continue_colouring();
    return false;
}

void ImGuiSession::continue_colouring() {
    if (colouring_.valid()) {
        if (!colouring_.ready()) return;
        auto coloured = colouring_.get();
        retired_.reset();
        // A copy of an atlas dropped meanwhile is dropped too; one the context was withdrawn from is none.
        if (coloured && colouring_for_ == built_.atlas.get()) draw_in_colour(std::move(coloured));
    }
    if (!coloured_ && !colouring_.valid() && patches_.wants_colour() && font_texture_) {
        if (uploads_ != nullptr && uploads_->lent()) {
            colour_off_the_window();
            return;
        }
        coloured_ = FontTexture::coloured_copy(*font_texture_);
    }
    if (coloured_ && coloured_->upload_rows(font_upload_band_bytes)) draw_in_colour(std::move(coloured_));
}

void ImGuiSession::colour_off_the_window() {
    // What the window wrote into the texture so far is there before the other context reads it.
    glFinish();
    colouring_for_ = built_.atlas.get();
    // The loop may be asleep: the copy is drawn with from the frame the job asks for as it ends.
    colouring_ = WokenJob<std::unique_ptr<FontTexture>>(*repaint_, [uploads = uploads_, source = font_texture_.get()] {
        std::unique_ptr<FontTexture> coloured;
        uploads->run([&] {
            coloured = FontTexture::coloured_copy(*source);
            while (!coloured->upload_rows(off_window_band_bytes)) glFlush();
            glFinish();
        });
        return coloured;
    });
}

void ImGuiSession::draw_in_colour(std::unique_ptr<FontTexture> coloured) {
    coloured->use_for(*built_.atlas);
    built_.atlas->TexPixelsUseColors = true;
    font_texture_ = std::move(coloured);
    patches_.recoloured(*font_texture_);
}

void ImGuiSession::stop_colouring() {
    colouring_ = {};
    uploads_ = nullptr;
}

ImGuiSession::~ImGuiSession() {
    stop_colouring();
    offered_.reset();
    font_texture_.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
}

}  // namespace kestrion::gui
