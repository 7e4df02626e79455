#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "gui/shell/input_feed.hpp"
#include "gui/shell/repaint_clock.hpp"

namespace kestrion::gui {
namespace {

struct ImGuiContextFixture : ::testing::Test {
    ImGuiContextFixture() { ImGui::CreateContext(); }
    ~ImGuiContextFixture() override { ImGui::DestroyContext(); }
};

TEST_F(ImGuiContextFixture, APressAndReleaseInOneFrameReachImGuiInTwo) {
    InputFeed feed;
    ImGuiIO& io = ImGui::GetIO();
    feed.push(KeyEvent{GLFW_KEY_A, InputAction::press, 0});
    feed.push(TextEvent{U'a'});
    feed.push(KeyEvent{GLFW_KEY_A, InputAction::release, 0});
    feed.push(KeyEvent{GLFW_KEY_B, InputAction::press, 0});

    EXPECT_EQ(feed.feed(io).size(), 2u) << "the press and its text";
    EXPECT_TRUE(io.KeysDown[GLFW_KEY_A]);
    EXPECT_TRUE(feed.pending());
    EXPECT_EQ(feed.feed(io).size(), 2u) << "the release, and what came after it";
    EXPECT_FALSE(io.KeysDown[GLFW_KEY_A]);
    EXPECT_TRUE(io.KeysDown[GLFW_KEY_B]);
    EXPECT_FALSE(feed.pending());
}

TEST_F(ImGuiContextFixture, RepeatsAndOtherKeysStayInTheFrame) {
    InputFeed feed;
    ImGuiIO& io = ImGui::GetIO();
    feed.push(KeyEvent{GLFW_KEY_LEFT_CONTROL, InputAction::press, 0});
    feed.push(KeyEvent{GLFW_KEY_K, InputAction::press, GLFW_MOD_CONTROL});
    feed.push(KeyEvent{GLFW_KEY_K, InputAction::repeat, GLFW_MOD_CONTROL});
    feed.push(ButtonEvent{GLFW_MOUSE_BUTTON_LEFT, InputAction::press, 0});
    feed.push(WheelEvent{0, -1});
    EXPECT_EQ(feed.feed(io).size(), 5u);
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_TRUE(io.MouseDown[0]);
    EXPECT_EQ(io.MouseWheel, -1.0F);
    feed.push(FocusEvent{false});
    feed.feed(io);
    EXPECT_FALSE(feed.keys_down().any()) << "a window that loses the focus forgets what was held";
}

// Typing right after Tab waits for the next field to hold the keyboard, or for the wait's frames to end
// where no field takes it.
TEST_F(ImGuiContextFixture, TypingAfterTabWaitsForTheNextField) {
    ImGuiContext& context = *ImGui::GetCurrentContext();
    struct Case {
        const char* what;
        ImGuiID next_field;  // the field that holds the keyboard from the second frame on; 0 for none
        int frames_to_text;  // the frame whose share holds the text, the Tab's being the first
    };
    const Case cases[] = {
        {"the next field takes the keyboard", 2, 2},
        {"the keyboard stays where it was", 1, 4},
        {"no field takes the keyboard", 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context.ActiveId = 1;
        InputFeed feed;
        ImGuiIO& io = ImGui::GetIO();
        feed.push(KeyEvent{GLFW_KEY_TAB, InputAction::press, 0});
        feed.push(KeyEvent{GLFW_KEY_Q, InputAction::press, 0});
        feed.push(TextEvent{U'q'});
        int frame = 0;
        bool typed = false;
        while (!typed && frame < 10) {
            for (const FrameEvent& event : feed.feed(io)) typed = typed || std::holds_alternative<TextEvent>(event);
            context.ActiveId = c.next_field;
            ++frame;
        }
        EXPECT_EQ(frame, c.frames_to_text);
        EXPECT_FALSE(feed.pending());
    }
}

TEST(RepaintClock, EarliestRequestWinsAndClosedClockIsSilent) {
    int wakes = 0;
    RepaintClock clock([&] { ++wakes; });
    clock.start_waking();
    const auto now = RepaintClock::Clock::now();
    EXPECT_FALSE(clock.wait_from(now));
    clock.request_after(std::chrono::seconds(25));
    clock.request_after(std::chrono::seconds(60));
    EXPECT_EQ(wakes, 1) << "a later request changes nothing";
    clock.request_now();
    EXPECT_EQ(wakes, 2);
    EXPECT_TRUE(clock.due(RepaintClock::Clock::now()));
    clock.start_frame();
    EXPECT_FALSE(clock.due(RepaintClock::Clock::now()));
    clock.close();
    clock.request_now();
    EXPECT_EQ(wakes, 2);
}

// The first font build asks for a frame before the window (and GLFW) exists, and threads may ask while
// it ends: the request is kept for the loop, but nothing reaches the window system.
TEST(RepaintClock, WakesOnlyWhileTheWindowExists) {
    int wakes = 0;
    RepaintClock clock([&] { ++wakes; });
    clock.request_now();
    EXPECT_EQ(wakes, 0);
    EXPECT_TRUE(clock.due(RepaintClock::Clock::now())) << "the loop still finds the request";
    clock.start_frame();
    clock.start_waking();
    clock.request_now();
    EXPECT_EQ(wakes, 1);
    clock.start_frame();
    clock.stop_waking();
    clock.request_now();
    EXPECT_EQ(wakes, 1);
}

}  // namespace
}  // namespace kestrion::gui
