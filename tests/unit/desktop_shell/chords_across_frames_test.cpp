// Keyboard chords that land between two slow frames, fed through InputFeed into a real (headless) ImGui
// text field: ImGui reads the modifier keys once per frame and applies them to every key and character
// of that frame, so what a chord did depends on which of its changes share a frame.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>
#include <vector>

#include "gui/shell/input_feed.hpp"
#include "support/headless_imgui.hpp"

namespace kestrion::gui {
namespace {

const ImVec2 field_display_size{400, 300};
constexpr int field_frame_bound = 20;      // more frames than any case's events need
// Longer than ImGui's key repeat delay: a key that stays down for two frames counts as repeated.
constexpr float field_frame_seconds = 0.4f;

// One window with one text field that has the keyboard, and a clipboard of its own.
class FocusedField {
public:
    FocusedField(std::string text, std::string clipboard) : text_(std::move(text)), clipboard_(std::move(clipboard)) {
        testing::create_headless_imgui(field_display_size, field_frame_seconds);
        ImGuiIO& io = ImGui::GetIO();
        // As the GLFW back end maps them.
        io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
        io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
        io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
        io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
        io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
        io.ClipboardUserData = this;
        io.SetClipboardTextFn = [](void* self, const char* copied) { static_cast<FocusedField*>(self)->clipboard_ = copied; };
        io.GetClipboardTextFn = [](void* self) { return static_cast<FocusedField*>(self)->clipboard_.c_str(); };
        for (int frame = 0; frame < field_frame_bound && !active_; ++frame) draw();
        // The focus selected the whole text; End leaves the caret after it.
        push(KeyEvent{GLFW_KEY_END, InputAction::press, 0});
        push(KeyEvent{GLFW_KEY_END, InputAction::release, 0});
        settle();
    }
    ~FocusedField() { ImGui::DestroyContext(); }
    FocusedField(const FocusedField&) = delete;
    FocusedField& operator=(const FocusedField&) = delete;

    void push(FrameEvent event) { feed_.push(std::move(event)); }

    // Frames until the feed has handed everything over, and one more, as the frame loop draws them.
    void settle() {
        for (int frame = 0; frame < field_frame_bound && feed_.pending(); ++frame) draw();
        draw();
    }

    bool active() const { return active_; }
    const std::string& text() const { return text_; }
    const std::string& clipboard() const { return clipboard_; }

private:
    void draw() {
        feed_.feed(ImGui::GetIO());
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(field_display_size);
        ImGui::Begin("##window", nullptr, ImGuiWindowFlags_NoDecoration);
        if (!active_) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##field", &text_);
        active_ = ImGui::IsItemActive();
        ImGui::End();
        ImGui::Render();
    }

    InputFeed feed_;
    std::string text_;
    std::string clipboard_;
    bool active_ = false;
};

FrameEvent down(int key) { return KeyEvent{key, InputAction::press, 0}; }
FrameEvent up(int key) { return KeyEvent{key, InputAction::release, 0}; }
FrameEvent repeat(int key) { return KeyEvent{key, InputAction::repeat, 0}; }
FrameEvent typed(char32_t character) { return TextEvent{character}; }

TEST(ChordsAcrossFrames, AChordDoesWhatItsKeysMeantWhicheverFrameTheyShare) {
    constexpr int ctrl = GLFW_KEY_LEFT_CONTROL;
    constexpr int a = GLFW_KEY_A;
    constexpr int c = GLFW_KEY_C;
    constexpr int v = GLFW_KEY_V;
    constexpr int x = GLFW_KEY_X;
    constexpr int one = GLFW_KEY_1;
    struct Case {
        std::string name;
        std::vector<FrameEvent> events;   // all between two frames
        std::string text;
        std::string clipboard;
    };
    // The field holds "hello", the clipboard " world".
    const std::vector<Case> cases = {
        {"Ctrl held over A and C", {down(ctrl), down(a), up(a), down(c), up(c), up(ctrl)}, "hello", "hello"},
        {"Ctrl let go before A, then typing",
         {down(ctrl), down(a), up(ctrl), up(a), down(x), typed(U'x'), up(x)}, "x", " world"},
        {"Ctrl let go before A and before C",
         {down(ctrl), down(a), up(ctrl), up(a), down(ctrl), down(c), up(ctrl), up(c), down(x), typed(U'x'), up(x)},
         "x", "hello"},
        {"Ctrl held over V", {down(ctrl), down(v), up(v), up(ctrl)}, "hello world", " world"},
        {"Ctrl let go before V", {down(ctrl), down(v), up(ctrl), up(v)}, "hello world", " world"},
        {"V held long enough to repeat", {down(ctrl), down(v), repeat(v), repeat(v), up(v), up(ctrl)},
         "hello world", " world"},
        {"two pastes", {down(ctrl), down(v), up(v), down(v), up(v), up(ctrl)}, "hello world world", " world"},
        {"a key still held as Ctrl goes down",
         {down(one), typed(U'1'), down(ctrl), up(one), down(a), up(a), down(c), up(c), up(ctrl)}, "hello1", "hello1"},
    };
    for (const auto& chord : cases) {
        FocusedField field("hello", " world");
        ASSERT_TRUE(field.active()) << chord.name;
        for (const FrameEvent& event : chord.events) field.push(event);
        field.settle();
        EXPECT_EQ(field.text(), chord.text) << chord.name;
        EXPECT_EQ(field.clipboard(), chord.clipboard) << chord.name;
    }
}

}  // namespace
}  // namespace kestrion::gui
