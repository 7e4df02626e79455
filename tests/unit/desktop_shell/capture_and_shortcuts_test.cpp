/*
 * Checks how one frame's window input becomes remote-control events, and how the same kind of
 * frame drives the desktop's shortcuts. Capture cases build a FrameInput, pass it to capture_input
 * with a set of permissions, and compare the written lines after each has been parsed back.
 * Gamepad changes take the same path through gamepad_events. Shortcut flags and push-to-talk key
 * names are checked directly, without going through lines.
 */
#include <cmath>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "gui/views/input_capture.hpp"
#include "gui/views/push_to_talk.hpp"
#include "gui/views/shortcuts.hpp"
#include "protocol/remote_input/event_text.hpp"

namespace kestrion::gui {
namespace {

using Lines = std::vector<std::string>;
// Cases that grant less name only some fields; "keyboard only" relies on the unnamed mouse
// permission being off.
constexpr protocol::ControlPermissions everything{.keyboard = true, .mouse = true, .gamepad = true};

// The lines the sender gets for `events`; each must read back as the very event it was written from.
Lines lines_of(const std::vector<remote_input::InputEvent>& events) {
    Lines lines;
    for (const auto& event : events) {
        lines.push_back(remote_input::input_event_text(event));
        // The expectation does not stop the test, so the caller still gets every line to compare
        // with its table.
        EXPECT_EQ(remote_input::parse_input_event(lines.back()), event) << lines.back();
    }
    return lines;
}

// Motion defaults to zero, which yields no move line, so a case about keys or buttons lists only
// those.
FrameInput frame(std::vector<FrameEvent> events, float dx = 0, float dy = 0) {
    FrameInput input;
    input.events = std::move(events);
    input.pointer_dx = dx;
    input.pointer_dy = dy;
    return input;
}

TEST(InputCapture, EventsBecomeLinesThatReadBackAsTheSameEvents) {
    struct Case {
        const char* name;
        FrameInput input;
        protocol::ControlPermissions granted;
        // In the order of the events; empty when nothing may be sent.
        Lines lines;
        bool escape;
    };
    const auto press = InputAction::press;
    const auto release = InputAction::release;
    // Moves round to the nearest whole number, then stay within 16 signed bits: 2.6 gives 3, -0.6
    // gives -1, and 0.4 with -0.4 gives no line at all. NaN counts as 0 on its own axis and leaves
    // the other alone. A wheel event sends only its direction, so 3.0 becomes 1 and -120 becomes
    // -1, while 0.5 sends nothing. Repeats, keys without a name such as backspace, and a fourth
    // mouse button are dropped. Escape is reported even when no permission is granted.
    const Case cases[] = {
        {"press and release in one frame",
         frame({KeyEvent{GLFW_KEY_A, press, 0}, KeyEvent{GLFW_KEY_A, release, 0}}), everything,
         {"key:a:down", "key:a:up"}, false},
        {"repeat", frame({KeyEvent{GLFW_KEY_A, InputAction::repeat, 0}}), everything, {}, false},
        {"shift+a", frame({KeyEvent{GLFW_KEY_A, press, GLFW_MOD_SHIFT}}), everything, {"key:a:down"}, false},
        {"backspace", frame({KeyEvent{GLFW_KEY_BACKSPACE, press, 0}}), everything, {}, false},
        {"escape mid-frame",
         frame({KeyEvent{GLFW_KEY_W, press, 0}, KeyEvent{GLFW_KEY_ESCAPE, press, 0}, KeyEvent{GLFW_KEY_S, press, 0}},
               5, 5),
         {.keyboard = false}, {}, true},
        {"wheel", frame({WheelEvent{0, 0.5F}, WheelEvent{0, 3.0F}, WheelEvent{0, -120.0F}}), everything,
         {"wheel:1", "wheel:-1"}, false},
        {"small move", frame({}, 0.4F, -0.4F), everything, {}, false},
        {"move", frame({}, 2.6F, 0), everything, {"move:3:0"}, false},
        {"move halves", frame({}, 2.4F, -0.6F), everything, {"move:2:-1"}, false},
        {"not a number", frame({}, NAN, 7.0F), everything, {"move:0:7"}, false},
        {"moves beyond what a line carries saturate",
         frame({}, 1.0e6F, -1.0e9F), everything, {"move:32767:-32768"}, false},
        {"infinite move", frame({}, INFINITY, -32768.4F), everything, {"move:32767:-32768"}, false},
        {"largest moves a line carries", frame({}, 32767.0F, -32768.0F), everything, {"move:32767:-32768"}, false},
        {"keyboard only",
         frame({ButtonEvent{GLFW_MOUSE_BUTTON_LEFT, press, 0}, WheelEvent{0, 1}, KeyEvent{GLFW_KEY_SPACE, press, 0}},
               9, 9),
         {.keyboard = true}, {"key:space:down"}, false},
        {"every named key",
         frame({KeyEvent{GLFW_KEY_UP, press, 0}, KeyEvent{GLFW_KEY_DOWN, press, 0}, KeyEvent{GLFW_KEY_LEFT, press, 0},
                KeyEvent{GLFW_KEY_RIGHT, press, 0}, KeyEvent{GLFW_KEY_TAB, press, 0},
                KeyEvent{GLFW_KEY_ENTER, release, 0}, KeyEvent{GLFW_KEY_0, press, 0}, KeyEvent{GLFW_KEY_9, press, 0},
                KeyEvent{GLFW_KEY_Z, release, 0}}),
         everything,
         {"key:up:down", "key:down:down", "key:left:down", "key:right:down", "key:tab:down", "key:enter:up",
          "key:0:down", "key:9:down", "key:z:up"},
         false},
        {"left and middle buttons",
         frame({ButtonEvent{GLFW_MOUSE_BUTTON_LEFT, press, 0}, ButtonEvent{GLFW_MOUSE_BUTTON_MIDDLE, release, 0}}),
         everything, {"button:left:down", "button:middle:up"}, false},
        {"buttons", frame({ButtonEvent{GLFW_MOUSE_BUTTON_RIGHT, press, 0}, ButtonEvent{GLFW_MOUSE_BUTTON_4, press, 0}}),
         everything, {"button:right:down"}, false},
    };
    for (const auto& test : cases) {
        const CapturedInput captured = capture_input(test.input, test.granted);
        EXPECT_EQ(lines_of(captured.events), test.lines) << test.name;
        EXPECT_EQ(captured.escape, test.escape) << test.name;
    }
}

TEST(InputCapture, GamePadsUseTheRemoteControlNumbers) {
    // Eight changes give six lines, since the two marked `other` have no number or name to send.
    // Axes scale by 32767: 0.5 is 16383.5 and rounds to 16384, -1.0 becomes -32767, and 1.7 is
    // held to 1.0 first. Guide goes out as the bare number 14.
    const std::vector<GamepadEvent> events = {
        PadButtonChange{PadButton::guide, true},     PadButtonChange{PadButton::left_stick, false},
        PadButtonChange{PadButton::dpad_right, true}, PadButtonChange{PadButton::other, true},
        PadAxisChange{PadAxis::left_x, 0.5F},        PadAxisChange{PadAxis::left_x, -1.0F},
        PadAxisChange{PadAxis::left_trigger, 1.7F},  PadAxisChange{PadAxis::other, 1.0F},
    };
    EXPECT_EQ(lines_of(gamepad_events(events)),
              (Lines{"pad-button:14:down", "pad-button:ls:up", "pad-button:right:down", "pad-axis:lx:16384",
                     "pad-axis:lx:-32767", "pad-axis:lt:32767"}));
}

TEST(Shortcuts, FlagsOfTheFrame) {
    // A repeat counts here, unlike in capture: held Ctrl+Shift+K still sets switcher. Alt+Left
    // sets back, and one frame can set several flags at once. Nothing here asks for settings, so
    // that flag must stay false.
    const auto flags = shortcut_test(frame({KeyEvent{GLFW_KEY_K, InputAction::repeat, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT},
                                            KeyEvent{GLFW_KEY_LEFT, InputAction::press, GLFW_MOD_ALT},
                                            KeyEvent{GLFW_KEY_ESCAPE, InputAction::press, 0},
                                            KeyEvent{GLFW_KEY_D, InputAction::release, GLFW_MOD_CONTROL}}));
    EXPECT_TRUE(flags.switcher);
    EXPECT_TRUE(flags.back);
    EXPECT_TRUE(flags.escape);
    EXPECT_FALSE(flags.direct_messages) << "a release is no press";
    EXPECT_FALSE(flags.settings);
}

TEST(PushToTalk, KeyNames) {
    struct Case {
        const char* setting;
        // nullopt when the setting names no usable key.
        std::optional<int> key;
    };
    // Surrounding spaces and letter case are ignored, so " space " and "Enter" match. Besides the
    // named keys only a single letter is taken: "VV" is refused, and so is the digit "1", although
    // capture does send digit keys.
    const Case cases[] = {{" space ", GLFW_KEY_SPACE}, {"Enter", GLFW_KEY_ENTER}, {"tab", GLFW_KEY_TAB},
                          {"v", GLFW_KEY_V},           {"Z", GLFW_KEY_Z},         {"1", std::nullopt},
                          {"F1", std::nullopt},        {"", std::nullopt},        {"VV", std::nullopt}};
    for (const auto& test : cases) EXPECT_EQ(push_to_talk_key(test.setting), test.key) << test.setting;
}

}  // namespace
}  // namespace kestrion::gui
