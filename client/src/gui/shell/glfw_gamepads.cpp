/*
 * Turns polled pad snapshots into change events: drain compares each joystick slot's state with
 * the one kept from the previous call and lists the differences. The two tables translate GLFW's
 * button and axis indexes by position, so their order must follow GLFW's. The events carry no pad
 * number, so the changes of several pads arrive in one list, slot by slot.
 */
#include "gui/shell/glfw_gamepads.hpp"

#include <memory>

#include "protocol/core/error.hpp"

namespace kestrion::gui {
namespace {

// GLFW's button order, by standard-layout place.
constexpr std::array<PadButton, GLFW_GAMEPAD_BUTTON_LAST + 1> buttons = {
    PadButton::south,        PadButton::east,         PadButton::west,       PadButton::north,
    PadButton::left_shoulder, PadButton::right_shoulder, PadButton::back,    PadButton::start,
    PadButton::guide,        PadButton::left_stick,   PadButton::right_stick, PadButton::dpad_up,
    PadButton::dpad_right,   PadButton::dpad_down,    PadButton::dpad_left,
};

constexpr std::array<PadAxis, GLFW_GAMEPAD_AXIS_LAST + 1> axes = {
    PadAxis::left_x, PadAxis::left_y, PadAxis::right_x, PadAxis::right_y, PadAxis::left_trigger, PadAxis::right_trigger,
};

}  // namespace

std::vector<GamepadEvent> GlfwGamepads::drain() {
    std::vector<GamepadEvent> events;
    for (int pad = GLFW_JOYSTICK_1; pad <= GLFW_JOYSTICK_LAST; ++pad) {
        auto& last = last_[static_cast<std::size_t>(pad)];
        GLFWgamepadstate state{};
        if (!glfwJoystickIsGamepad(pad) || !glfwGetGamepadState(pad, &state)) {
            // Forgotten, so that a pad that appears in this slot later is compared with nothing
            // instead of with the old one.
            last.reset();
            continue;
        }
        for (std::size_t button = 0; button < buttons.size(); ++button) {
            const bool pressed = state.buttons[button] == GLFW_PRESS;
            // Without an earlier state a button counts as released: one already held when the pad
            // appears is reported as pressed, the others stay silent.
            const bool was = last && last->buttons[button] == GLFW_PRESS;
            if (pressed != was) events.emplace_back(PadButtonChange{buttons[button], pressed});
        }
        for (std::size_t axis = 0; axis < axes.size(); ++axis) {
            // An axis has no such assumed start, so the first snapshot reports all of them.
            if (!last || last->axes[axis] != state.axes[axis]) {
                events.emplace_back(PadAxisChange{axes[axis], state.axes[axis]});
            }
        }
        last = state;
    }
    return events;
}

std::unique_ptr<GamepadInput> open_glfw_gamepads() {
    if (glfwGetCurrentContext() == nullptr) throw Error("the window system is not running");
    return std::make_unique<GlfwGamepads>();
}

}  // namespace kestrion::gui
