#pragma once
// A desktop drawn headless as in its window: the real fonts and theme, the frame driver's whole frame
// (Desktop::update), and input handed over frame by frame through the shell's InputFeed, as the window
// does. Each frame's text is captured through ImGui's own text log, so a test sees what was on screen;
// the log ends with the first window a frame draws, so `window_text` draws one window or panel alone.
// Widgets are found as a user finds them, with the pointer: a text field shows the text cursor when
// hovered, a button with a hover text shows it.
//
//     kestrion::testing::DesktopFrames frames;
//     frames.desktop().screen = ...;
//     frames.click(*frames.text_field_between({400, 690}, {400, 500}));
//     frames.type("hello");
//     frames.key(GLFW_KEY_ESCAPE);

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "gui/desktop/desktop.hpp"
#include "gui/text/font_files.hpp"
#include "gui/shell/fonts.hpp"
#include "gui/shell/frame_events.hpp"
#include "gui/shell/input_feed.hpp"
#include "gui/shell/theme.hpp"
#include "gui/views/view_services.hpp"
#include "support/gui_fakes.hpp"
#include "support/temp_home.hpp"

namespace kestrion::testing {

class DesktopFrames {
public:
    static constexpr float width = 1040;
    static constexpr float height = 700;

    explicit DesktopFrames(const std::string& server_url = "http://127.0.0.1:9") {
        ::setenv("XDG_CONFIG_HOME", home_.config_home().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = {width, height};
        io.DeltaTime = 1.0F / 60;
        io.ConfigInputTextCursorBlink = false;
        io.ClipboardUserData = this;
        // The text log ends on the clipboard too (from its own buffer): it is kept apart from what a
        // frame copies.
        io.SetClipboardTextFn = [](void* self, const char* text) {
            auto& frames = *static_cast<DesktopFrames*>(self);
            (text == GImGui->LogBuffer.begin() ? frames.log_ : frames.clipboard_) = text;
        };
        io.GetClipboardTextFn = [](void* self) { return static_cast<DesktopFrames*>(self)->clipboard_.c_str(); };
        map_keys_as_the_window_does(io);
        gui::apply_theme(ImGui::GetStyle());
        // The font files stay mapped for the whole run: every atlas made from them reads them. The atlas
        // comes back built.
        static const gui::FontFiles font_files = gui::open_font_files();
        services_.fonts = gui::build_fonts_into(*io.Fonts, font_files, {});
        desktop_ = std::make_unique<gui::Desktop>(server_url, SigningKey::generate(), world_.services());
        // The event streams have nothing to watch here.
        desktop_->watchers_started = true;
    }
    ~DesktopFrames() {
        desktop_.reset();
        ImGui::DestroyContext();
    }
    DesktopFrames(const DesktopFrames&) = delete;
    DesktopFrames& operator=(const DesktopFrames&) = delete;

    gui::Desktop& desktop() { return *desktop_; }
    FakeWorld& world() { return world_; }

    // One frame with what the feed hands over; returns the text it drew.
    std::string frame() {
        ImGuiIO& io = ImGui::GetIO();
        gui::FrameInput input;
        input.events = feed_.feed(io);
        input.keys_down = feed_.keys_down();
        ImGui::NewFrame();
        input.pointer_dx = io.MouseDelta.x;
        input.pointer_dy = io.MouseDelta.y;
        start_log();
        desktop_->update(input, services_);
        ImGui::LogFinish();
        ImGui::Render();
        return std::move(log_);
    }
    // The text `draw` shows (one window, such as gui::members_window), in two frames of its own after
    // the frame driver's: a window is drawn whole from its second frame.
    std::string window_text(void (*draw)(gui::Desktop&, gui::ViewServices&)) {
        std::string text;
        for (int pass = 0; pass < 2; ++pass) {
            ImGui::NewFrame();
            start_log();
            draw(*desktop_, services_);
            ImGui::LogFinish();
            ImGui::Render();
            text = std::move(log_);
        }
        return text;
    }

    // What the desktop would paste, and what it copied.
    std::string& clipboard() { return clipboard_; }

    // Frames until the feed has handed everything over, and one more; returns the last one's text.
    std::string settle() {
        for (int guard = 0; guard < frame_bound && feed_.pending(); ++guard) frame();
        return frame();
    }

    // Frames until every job has answered (the bound only ends a hung test).
    void until_idle() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        frame();
        while (desktop_->pending_jobs != 0 && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            frame();
        }
        settle();
    }

    void push(gui::FrameEvent event) { feed_.push(std::move(event)); }
    void move_to(ImVec2 point) { push(gui::PointerEvent{point.x, point.y, true}); }
    void click(ImVec2 point) {
        move_to(point);
        push(gui::ButtonEvent{GLFW_MOUSE_BUTTON_LEFT, gui::InputAction::press, 0});
        push(gui::ButtonEvent{GLFW_MOUSE_BUTTON_LEFT, gui::InputAction::release, 0});
        settle();
    }
    // A key pressed and let go, with the modifier keys held around it.
    void key(int glfw_key, int modifiers = 0) {
        const int held[] = {GLFW_KEY_LEFT_CONTROL, GLFW_KEY_LEFT_SHIFT, GLFW_KEY_LEFT_ALT};
        const int bits[] = {GLFW_MOD_CONTROL, GLFW_MOD_SHIFT, GLFW_MOD_ALT};
        for (int index = 0; index < 3; ++index) {
            if ((modifiers & bits[index]) != 0) push(gui::KeyEvent{held[index], gui::InputAction::press, modifiers});
        }
        push(gui::KeyEvent{glfw_key, gui::InputAction::press, modifiers});
        push(gui::KeyEvent{glfw_key, gui::InputAction::release, modifiers});
        for (int index = 0; index < 3; ++index) {
            if ((modifiers & bits[index]) != 0) push(gui::KeyEvent{held[index], gui::InputAction::release, 0});
        }
        settle();
    }
    // Letters, digits and spaces as the keyboard types them: press, the character, release.
    void type(std::string_view text) {
        for (const char character : text) {
            const char upper = (character >= 'a' && character <= 'z') ? static_cast<char>(character - 'a' + 'A') : character;
            push(gui::KeyEvent{upper, gui::InputAction::press, 0});
            push(gui::TextEvent{static_cast<char32_t>(static_cast<unsigned char>(character))});
            push(gui::KeyEvent{upper, gui::InputAction::release, 0});
        }
        settle();
    }

    // Whether a text field has the keyboard after the last frame.
    static bool typing() { return ImGui::GetIO().WantTextInput; }

    // The first point on the line from `from` to `to` (in `steps` steps) where the pointer shows the text
    // cursor, that is over a text field.
    std::optional<ImVec2> text_field_between(ImVec2 from, ImVec2 to, int steps = 120) {
        return first_point_between(from, to, steps, [](const std::string&) {
            return ImGui::GetMouseCursor() == ImGuiMouseCursor_TextInput;
        });
    }
    // The first point on the line where the hover text `hint` shows.
    std::optional<ImVec2> hover_text_between(ImVec2 from, ImVec2 to, const std::string& hint, int steps = 120) {
        const std::string baseline = frame();
        return first_point_between(from, to, steps, [&](const std::string& text) {
            return occurrences(text, hint) > occurrences(baseline, hint);
        });
    }

    static std::size_t occurrences(const std::string& text, const std::string& part) {
        std::size_t count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
        return count;
    }

private:
    static constexpr int frame_bound = 200;

    void start_log() {
        log_.clear();
        ImGui::LogToClipboard();
    }

    template <typename Found>
    std::optional<ImVec2> first_point_between(ImVec2 from, ImVec2 to, int steps, Found found) {
        for (int step = 0; step <= steps; ++step) {
            const float share = static_cast<float>(step) / static_cast<float>(steps);
            const ImVec2 point{from.x + (to.x - from.x) * share, from.y + (to.y - from.y) * share};
            move_to(point);
            frame();
            if (found(frame())) return point;
        }
        return std::nullopt;
    }

    // What the GLFW back end sets up: ImGui's named keys are GLFW's key numbers.
    static void map_keys_as_the_window_does(ImGuiIO& io) {
        io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
        io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
        io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
        io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
        io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
        io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
        io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
        io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
        io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
        io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
        io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
        io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
        io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
        io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
        io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
        io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
        io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
        io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
        io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;
    }

    TempHome home_;
    FakeWorld world_;
    struct NoDialog final : gui::FileDialog {
        bool start(const std::string&) override { return false; }
        std::optional<gui::FileChoice> take_chosen() override { return std::nullopt; }
    };
    struct NoLinks final : gui::LinkOpener {
        void open(const std::string&) override {}
    };
    NoDialog dialog_;
    NoLinks links_;
    gui::ViewServices services_{{}, dialog_, links_};
    gui::InputFeed feed_;
    std::string clipboard_;
    std::string log_;
    std::unique_ptr<gui::Desktop> desktop_;
};

}  // namespace kestrion::testing
