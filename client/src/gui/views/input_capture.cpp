#include "gui/views/input_capture.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include <GLFW/glfw3.h>

#include "gui/desktop/desktop.hpp"

namespace kestrion::gui {
namespace {

constexpr std::chrono::milliseconds gamepad_poll_interval{8};
constexpr double axis_scale = 32767.0;
constexpr const char* stopped_text = "Direct control stopped";

// Pad buttons by standard-layout place, in the remote-control numbering (none: not forwarded).
constexpr std::array<std::optional<int>, 16> pad_button_numbers = {
    0, 1, 2, 3,        // south, east, west, north
    4, 5,              // shoulders
    6, 7, 14,          // back, start, guide
    8, 9,              // stick presses
    10, 11, 12, 13,    // d-pad up, down, left, right
    std::nullopt,      // other
};

constexpr std::array<std::optional<int>, 9> pad_axis_numbers = {0, 1, 2, 3, 4, 5, 6, 7, std::nullopt};

const char* button_name(int glfw_button) {
    switch (glfw_button) {
    case GLFW_MOUSE_BUTTON_LEFT:
        return "left";
    case GLFW_MOUSE_BUTTON_RIGHT:
        return "right";
    case GLFW_MOUSE_BUTTON_MIDDLE:
        return "middle";
    default:
        return nullptr;
    }
}

// Nearest integer, halves away from zero, saturated to 32 bits; not-a-number gives 0.
std::int32_t pointer_steps(float value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::round(static_cast<double>(value));
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(rounded, low, high));
}

std::int32_t axis_value(float value) {
    const double clamped = std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), -1.0, 1.0);
    return static_cast<std::int32_t>(std::clamp(std::round(clamped * axis_scale), -32768.0, 32767.0));
}

std::string press_suffix(InputAction action) { return action == InputAction::press ? ":down" : ":up"; }

}  // namespace

std::optional<std::string> control_key_name(int key) {
    if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return std::string(1, static_cast<char>('a' + (key - GLFW_KEY_A)));
    if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) return std::string(1, static_cast<char>('0' + (key - GLFW_KEY_0)));
    switch (key) {
    case GLFW_KEY_UP:
        return "up";
    case GLFW_KEY_DOWN:
        return "down";
    case GLFW_KEY_LEFT:
        return "left";
    case GLFW_KEY_RIGHT:
        return "right";
    case GLFW_KEY_TAB:
        return "tab";
    case GLFW_KEY_ENTER:
        return "enter";
    case GLFW_KEY_SPACE:
        return "space";
    default:
        return std::nullopt;
    }
}

CapturedLines capture_lines(const FrameInput& input, const protocol::ControlPermissions& granted) {
    CapturedLines captured;
    for (const FrameEvent& event : input.events) {
        if (const auto* key = std::get_if<KeyEvent>(&event)) {
            if (key->key == GLFW_KEY_ESCAPE && key->action != InputAction::release) {
                captured.escape = true;
                return captured;
            }
            if (key->action == InputAction::repeat || !granted.keyboard) continue;
            if (const auto name = control_key_name(key->key)) {
                captured.lines.push_back("key:" + *name + press_suffix(key->action));
            }
        } else if (const auto* button = std::get_if<ButtonEvent>(&event)) {
            const char* name = button_name(button->button);
            if (!granted.mouse || name == nullptr) continue;
            captured.lines.push_back(std::string("button:") + name + press_suffix(button->action));
        } else if (const auto* wheel = std::get_if<WheelEvent>(&event)) {
            if (!granted.mouse || !(std::abs(wheel->dy) >= 1.0F)) continue;
            captured.lines.push_back(wheel->dy > 0 ? "wheel:1" : "wheel:-1");
        }
    }
    if (granted.mouse) {
        const auto dx = pointer_steps(input.pointer_dx);
        const auto dy = pointer_steps(input.pointer_dy);
        if (dx != 0 || dy != 0) captured.lines.push_back("move:" + std::to_string(dx) + ":" + std::to_string(dy));
    }
    return captured;
}

std::vector<std::string> gamepad_lines(const std::vector<GamepadEvent>& events) {
    std::vector<std::string> lines;
    for (const GamepadEvent& event : events) {
        if (const auto* button = std::get_if<PadButtonChange>(&event)) {
            const auto number = pad_button_numbers[static_cast<std::size_t>(button->button)];
            if (!number) continue;
            lines.push_back("pad-button:" + std::to_string(*number) + (button->pressed ? ":down" : ":up"));
        } else if (const auto* axis = std::get_if<PadAxisChange>(&event)) {
            const auto number = pad_axis_numbers[static_cast<std::size_t>(axis->axis)];
            if (!number) continue;
            lines.push_back("pad-axis:" + std::to_string(*number) + ":" + std::to_string(axis_value(axis->value)));
        }
    }
    return lines;
}

void capture_remote_control(Desktop& desktop, const FrameInput& input) {
    if (!desktop.control_sender) return;
    const protocol::ControlPermissions granted = desktop.control_sender->permissions;
    CapturedLines captured = capture_lines(input, granted);
    if (!captured.escape && granted.gamepad && desktop.gamepads) {
        auto pad = gamepad_lines(desktop.gamepads->drain());
        captured.lines.insert(captured.lines.end(), pad.begin(), pad.end());
    }
    for (const std::string& line : captured.lines) {
        // A failed write has stopped the sender (and set its own status): the rest goes nowhere.
        if (!desktop.control_sender) break;
        if (line.ends_with(":down")) {
            desktop.held_inputs.insert(line.substr(0, line.size() - 5));
        } else if (line.ends_with(":up")) {
            desktop.held_inputs.erase(line.substr(0, line.size() - 3));
        }
        desktop.send_control_event(line);
    }
    if (captured.escape) {
        desktop.stop_control_sender();
        desktop.status = stopped_text;
        return;
    }
    if (granted.gamepad) desktop.services.gui->request_repaint_after(gamepad_poll_interval);
}

}  // namespace kestrion::gui
