#include "gui/shell/frame_loop.hpp"

#include <chrono>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

namespace kestrion::gui {
namespace {

// Cleared to the panel colour, which the panels cover anyway.
constexpr float clear_red = 17.0F / 255.0F;
constexpr float clear_green = 19.0F / 255.0F;
constexpr float clear_blue = 24.0F / 255.0F;

void clear_to_background(GLFWwindow* window) {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(clear_red, clear_green, clear_blue, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

void show_background(NativeWindow& window) {
    clear_to_background(window.handle());
    window.present();
}

void FrameLoop::carry_out_commands() {
    for (const ViewportCommand command : commands_.take()) {
        switch (command) {
        case ViewportCommand::show:
            window_.show();
            break;
        case ViewportCommand::hide:
            window_.hide();
            break;
        case ViewportCommand::focus:
            window_.focus();
            break;
        case ViewportCommand::close:
            window_.request_close();
            break;
        case ViewportCommand::cancel_close:
            window_.cancel_close();
            break;
        }
    }
}

void FrameLoop::run(const Frame& frame, const BetweenFrames& between, const FrameShown& shown) {
    repaint_.request_now();
    bool settle_next = false;
    for (;;) {
        carry_out_commands();
        const auto now = RepaintClock::Clock::now();
        bool news = input_.pending() || repaint_.due(now);
        if (!settle_next && !news) {
            const auto wait = repaint_.wait_from(now);
            window_.wait_events(wait ? std::chrono::duration<double>(*wait).count() : -1.0);
            continue;
        }
        window_.poll_events();
        news = news || input_.pending();
        carry_out_commands();
        repaint_.start_frame();
        if (between) between();
        const bool close_seen = draw(frame);
        if (shown) shown();
        // A close the frame cancelled (hiding to the tray, or waiting for messages on their way) must not
        // end the loop.
        carry_out_commands();
        if (window_.close_requested()) {
            if (!close_seen) {
                // Asked for from another thread (the tray's Quit, a signal) while the frame was drawn:
                // the next frame decides on it, as the frame that sees a close request does.
                settle_next = true;
                continue;
            }
            // Gone from the screen at once: what ends after the loop (workers, the user's last requests)
            // runs without a window that no longer answers.
            window_.hide();
            return;
        }
        // Every frame with news gets one follow-up frame: ImGui sizes new windows and hover states
        // from the previous frame's layout. That holds for a follow-up frame too: a result or an event
        // can land while the frame before it is drawn, and it needs its own second frame.
        settle_next = news;
    }
}

bool FrameLoop::draw(const Frame& frame) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    FrameInput input;
    input.events = input_.feed(io);
    input.keys_down = input_.keys_down();
    input.close_requested = window_.close_requested();
    ImGui::NewFrame();
    input.pointer_dx = io.MouseDelta.x;
    input.pointer_dy = io.MouseDelta.y;

    frame(input);

    ImGui::Render();
    if (window_.visible()) present();
    return input.close_requested;
}

void FrameLoop::present() {
    clear_to_background(window_.handle());
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    window_.present();
}

}  // namespace kestrion::gui
