// The yardstick of bench/desktop_window.py: the least that a window of the desktop's toolkit does to show
// its first frame. GLFW with an OpenGL 3.3 core context, Dear ImGui with its GLFW and OpenGL 3 back ends,
// the desktop's fonts (the same rasterised atlas), the desktop's size, one panel of text over the central
// panel's fill. It then waits for events until it is closed or stopped. Its start is the desktop's own,
// which sets the floor: the fonts built on a thread while the window opens, the atlas in a texture of one
// byte a pixel, and the atlas's pictures and build buffers given back once the texture has them.

#include <malloc.h>

#include <cstdio>
#include <future>
#include <limits>
#include <memory>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "gui/shell/font_texture.hpp"
#include "gui/shell/fonts.hpp"

namespace {

constexpr int window_width = 1040;
constexpr int window_height = 700;
constexpr float panel_width = 240.0f;
// The desktop's central panel fill, rgb(17, 19, 24): the colour the benchmark waits for.
constexpr float fill_red = 17.0f / 255.0f;
constexpr float fill_green = 19.0f / 255.0f;
constexpr float fill_blue = 24.0f / 255.0f;
constexpr const char* glsl_version = "#version 330";

void draw_frame(GLFWwindow* window, const kestrion::gui::ViewFonts& fonts) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(panel_width, static_cast<float>(window_height)));
    ImGui::Begin("Servers", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    ImGui::PushFont(fonts.heading);
    ImGui::TextUnformatted("Minimal window");
    ImGui::PopFont();
    ImGui::PushFont(fonts.body);
    ImGui::TextUnformatted("One frame of the same toolkit and fonts");
    ImGui::PopFont();
    ImGui::End();
    ImGui::Render();

    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(fill_red, fill_green, fill_blue, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
}

}  // namespace

int main() {
    const kestrion::gui::FontFiles files = kestrion::gui::open_font_files();
    std::future<kestrion::gui::BuiltFonts> building =
        std::async(std::launch::async, [&files] { return kestrion::gui::build_fonts(files, {}); });
    if (glfwInit() == GLFW_FALSE) {
        std::fputs("cannot start GLFW\n", stderr);
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(window_width, window_height, "Minimal window", nullptr, nullptr);
    if (window == nullptr) {
        std::fputs("cannot open the window\n", stderr);
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    kestrion::gui::BuiltFonts fonts = building.get();
    ImGui::CreateContext(fonts.atlas.get());
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init(glsl_version);
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    auto texture = std::make_unique<kestrion::gui::FontTexture>(*fonts.atlas);
    texture->upload_rows(std::numeric_limits<std::size_t>::max());
    texture->use_for(*fonts.atlas);
    fonts.atlas->ClearTexData();
    fonts.atlas->ClearInputData();
    malloc_trim(0);

    while (glfwWindowShouldClose(window) == GLFW_FALSE) {
        draw_frame(window, fonts.fonts);
        glfwWaitEvents();
    }
    texture.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
