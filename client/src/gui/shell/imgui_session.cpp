#include "gui/shell/imgui_session.hpp"

#include <utility>

#include <malloc.h>

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "gui/shell/theme.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {
namespace {

constexpr const char* glsl_version = "#version 330";

}  // namespace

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
    upload_fonts();
    // The first atlas too was built on a thread of its own: its pictures and build buffers (about
    // 10 MB) were freed into that thread's malloc arena, under what the atlas keeps.
    malloc_trim(0);
}

void ImGuiSession::upload_fonts() {
    // The font texture goes to the driver now rather than at the first frame, so that ImGui's own
    // pictures of the atlas (alpha and RGBA) can be dropped: a rebuild makes a new atlas from scratch.
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    font_texture_ = std::make_unique<FontTexture>(atlas);
    atlas.ClearTexData();
    atlas.ClearInputData();
}

void ImGuiSession::replace_fonts(BuiltFonts fonts) {
    ImGui::GetIO().Fonts = fonts.atlas.get();
    upload_fonts();   // the old texture goes
    built_ = std::move(fonts);
    // The pictures of both atlases were freed into the building thread's malloc arena, which keeps
    // them resident unless asked to give them back.
    malloc_trim(0);
}

ImGuiSession::~ImGuiSession() {
    font_texture_.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
}

}  // namespace kestrion::gui
