/*
 * Turns one frame of keyboard, mouse and game-pad input into remote-control events and sends them
 * as text lines. capture_remote_control drives it: capture_input filters the window's events by
 * the host's grants, gamepad_events renumbers the pad changes, and the joined list goes out in
 * order. Keys, buttons and axes without a remote number are dropped on the way. Escape is acted on
 * last, after the events that came before it have been sent.
 */
#include "gui/views/input_capture.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include <GLFW/glfw3.h>

#include "gui/desktop/desktop.hpp"
#include "protocol/remote_input/event_text.hpp"

namespace kestrion::gui {
namespace {

namespace event = remote_input::event;
using remote_input::Key;
using remote_input::KeyKind;

constexpr std::chrono::milliseconds gamepad_poll_interval{8};
constexpr double axis_scale = 32767.0;
constexpr const char* stopped_text = "Direct control stopped";

// Pad buttons by standard-layout place, in the remote-control numbering (none: not forwarded).
constexpr std::array<std::optional<std::uint8_t>, 16> pad_button_numbers = {
    0, 1, 2, 3,        // south, east, west, north
    4, 5,              // shoulders
    6, 7, 14,          // back, start, guide
    8, 9,              // stick presses
    10, 11, 12, 13,    // d-pad up, down, left, right
    std::nullopt,      // other
};

constexpr std::array<std::optional<std::uint8_t>, 9> pad_axis_numbers = {0, 1, 2, 3, 4, 5, 6, 7, std::nullopt};

// 0 left, 1 right, 2 middle, as the event line names them.
std::optional<std::uint8_t> mouse_button(int glfw_button) {
    switch (glfw_button) {
    case GLFW_MOUSE_BUTTON_LEFT:
        return 0;
    case GLFW_MOUSE_BUTTON_RIGHT:
        return 1;
    case GLFW_MOUSE_BUTTON_MIDDLE:
        return 2;
    default:
        return std::nullopt;
    }
}

// Nearest integer, halves away from zero, not-a-number 0; saturated to the 16 bits a move carries. No
// screen is 32767 points wide, so a saturated move reaches the same edge a longer one would; splitting it
// instead would turn one glitched frame into thousands of lines for the host.
std::int16_t pointer_steps(float value) {
    // Taken out first because clamping lets a not-a-number through, and casting one to an integer
    // is undefined.
    if (std::isnan(value)) return 0;
    const double rounded = std::round(static_cast<double>(value));
    constexpr double low = std::numeric_limits<std::int16_t>::min();
    constexpr double high = std::numeric_limits<std::int16_t>::max();
    // Clamped while still a double, since casting a value outside the 16 bits would be undefined:
    // 40000 becomes 32767, and -2.5 has already been rounded to -3.
    return static_cast<std::int16_t>(std::clamp(rounded, low, high));
}

// Maps -1..1 onto -32767..32767: 0.5 gives 16383.5, which rounds to 16384, and 1.2 is first cut to
// 1. Not-a-number counts as a centred axis.
std::int16_t axis_value(float value) {
    const double clamped = std::isnan(value) ? 0.0 : std::clamp(static_cast<double>(value), -1.0, 1.0);
    return static_cast<std::int16_t>(std::clamp(std::round(clamped * axis_scale), -32768.0, 32767.0));
}

bool pressed(InputAction action) { return action == InputAction::press; }

}  // namespace

std::optional<Key> control_key(int key) {
    // GLFW numbers the letters and the digits in unbroken runs, so the offset is the value: C
    // gives 2 and 7 gives 7. The number pad has codes of its own and gives nothing here.
    if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return Key::letter(static_cast<std::uint8_t>(key - GLFW_KEY_A));
    if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) return Key::digit(static_cast<std::uint8_t>(key - GLFW_KEY_0));
    switch (key) {
    case GLFW_KEY_UP:
        return Key::named(KeyKind::Up);
    case GLFW_KEY_DOWN:
        return Key::named(KeyKind::Down);
    case GLFW_KEY_LEFT:
        return Key::named(KeyKind::Left);
    case GLFW_KEY_RIGHT:
        return Key::named(KeyKind::Right);
    case GLFW_KEY_TAB:
        return Key::named(KeyKind::Tab);
    case GLFW_KEY_ENTER:
        return Key::named(KeyKind::Enter);
    case GLFW_KEY_SPACE:
        return Key::named(KeyKind::Space);
    default:
        return std::nullopt;
    }
}

CapturedInput capture_input(const FrameInput& input, const protocol::ControlPermissions& granted) {
    CapturedInput captured;
    for (const FrameEvent& frame_event : input.events) {
        if (const auto* key = std::get_if<KeyEvent>(&frame_event)) {
            // Tested before the keyboard grant, so Escape ends the capture even when the host
            // granted only the mouse. A repeat counts as well as a press; a release does not.
            if (key->key == GLFW_KEY_ESCAPE && key->action != InputAction::release) {
                captured.escape = true;
                return captured;
            }
            // Repeats are dropped, so a key held down is sent as one press and, later, one
            // release.
            if (key->action == InputAction::repeat || !granted.keyboard) continue;
            if (const auto named = control_key(key->key)) {
                captured.events.push_back(event::Key{*named, pressed(key->action)});
            }
        } else if (const auto* button = std::get_if<ButtonEvent>(&frame_event)) {
            const auto number = mouse_button(button->button);
            if (!granted.mouse || !number) continue;
            captured.events.push_back(event::Button{*number, pressed(button->action)});
        } else if (const auto* wheel = std::get_if<WheelEvent>(&frame_event)) {
            // An event gives one step at most, whatever its size: 3.0 sends 1, -1.0 sends -1 and
            // 0.5 sends nothing. Written as a negated comparison so that not-a-number is dropped
            // too.
            if (!granted.mouse || !(std::abs(wheel->dy) >= 1.0F)) continue;
            captured.events.push_back(event::Wheel{static_cast<std::int16_t>(wheel->dy > 0 ? 1 : -1)});
        }
    }
    // The frame's movement goes out as a single event behind its keys, buttons and wheel steps.
    if (granted.mouse) {
        const auto dx = pointer_steps(input.pointer_dx);
        const auto dy = pointer_steps(input.pointer_dy);
        if (dx != 0 || dy != 0) captured.events.push_back(event::Move{dx, dy});
    }
    return captured;
}

std::vector<remote_input::InputEvent> gamepad_events(const std::vector<GamepadEvent>& changes) {
    std::vector<remote_input::InputEvent> events;
    for (const GamepadEvent& change : changes) {
        if (const auto* button = std::get_if<PadButtonChange>(&change)) {
            // The enumerator is used directly as the index, so its order must match the table's
            // and its value must stay below 16. Index 8 sends 14, while index 15 sends nothing.
            const auto number = pad_button_numbers[static_cast<std::size_t>(button->button)];
            if (number) events.push_back(event::PadButton{*number, button->pressed});
        } else if (const auto* axis = std::get_if<PadAxisChange>(&change)) {
            const auto number = pad_axis_numbers[static_cast<std::size_t>(axis->axis)];
            if (number) events.push_back(event::PadAxis{*number, axis_value(axis->value)});
        }
    }
    return events;
}

void capture_remote_control(Desktop& desktop, const FrameInput& input) {
    if (!desktop.control_sender) return;
    // A copy, because a failed send in the loop below can end the sender while the grants are
    // still needed afterwards.
    const protocol::ControlPermissions granted = desktop.control_sender->permissions;
    CapturedInput captured = capture_input(input, granted);
    // Pad changes are drained only when they can be sent, and follow the window's own events in
    // the list.
    if (!captured.escape && granted.gamepad && desktop.gamepads) {
        auto pad = gamepad_events(desktop.gamepads->drain());
        captured.events.insert(captured.events.end(), pad.begin(), pad.end());
    }
    for (const auto& captured_event : captured.events) {
        // A failed write has stopped the sender (and set its own status): the rest goes nowhere.
        if (!desktop.control_sender) break;
        desktop.held_inputs.note_sent(captured_event);
        desktop.send_control_event(remote_input::input_event_text(captured_event));
    }
    // Comes after the loop because the events before Escape still need the sender.
    if (captured.escape) {
        desktop.stop_control_sender();
        desktop.status = stopped_text;
        return;
    }
    // Pad changes are read only when a frame runs, so the next frame is asked for here rather than
    // left to window input.
    if (granted.gamepad) desktop.services.gui->request_repaint_after(gamepad_poll_interval);
}

}  // namespace kestrion::gui
