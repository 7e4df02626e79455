/*
 * Folds one game-pad action at a time into a report that keeps the state of everything the action
 * does not touch. Button actions and axes 6 and 7 write the same d-pad bits, so the latest action
 * decides them.
 */
#include "platform_input/pad_report.hpp"

#include <array>

#include "protocol/core/error.hpp"

namespace kestrion::platform_input {

namespace {

// Indexed by the remote-control button number: A, B, X, Y, shoulders, back, start, stick presses,
// d-pad up, down, left, right, guide.
constexpr std::array<std::uint16_t, xusb::max_button + 1> button_bits{
    0x1000, 0x2000, 0x4000, 0x8000, 0x0100, 0x0200, 0x0020, 0x0010,
    0x0040, 0x0080, 0x0001, 0x0002, 0x0004, 0x0008, 0x0400};

// A d-pad axis counts as pressed only beyond a quarter of its travel.
constexpr std::int32_t dpad_threshold = 8192;

// Shifts the signed range to 0..65535, then scales it to 0..255, multiplying before the division
// so that precision survives: -32768 gives 0, 0 gives 127 and 32767 gives 255. The largest
// product, 65535 * 255, fits in 32 bits.
std::uint8_t trigger_value(std::int16_t value) {
    return static_cast<std::uint8_t>(((static_cast<std::int32_t>(value) + 32768) * 255) / 65535);
}

}  // namespace

std::optional<std::uint16_t> xusb_button_bit(std::uint8_t button) {
    if (button > xusb::max_button) return std::nullopt;
    return button_bits[button];
}

void apply_to_report(XusbReport& report, const remote_input::action::PadButton& action) {
    const auto bit = xusb_button_bit(action.button);
    if (!bit) throw Error("Xbox controllers support buttons 0 through 14");
    if (action.down) {
        report.buttons = static_cast<std::uint16_t>(report.buttons | *bit);
    } else {
        report.buttons = static_cast<std::uint16_t>(report.buttons & ~*bit);
    }
}

void apply_to_report(XusbReport& report, const remote_input::action::PadAxis& action) {
    const std::int16_t v = action.value;
    switch (action.axis) {
        case 0: report.thumb_lx = v; return;
        case 1: report.thumb_ly = v; return;
        case 2: report.thumb_rx = v; return;
        case 3: report.thumb_ry = v; return;
        case 4: report.left_trigger = trigger_value(v); return;
        case 5: report.right_trigger = trigger_value(v); return;
        case 6:
            // Both directions are cleared first, so a swing from left to right, or back to the
            // centre, leaves no old bit set. Exactly 8192 or -8192 still counts as centred.
            report.buttons = static_cast<std::uint16_t>(report.buttons & ~(xusb::dpad_left | xusb::dpad_right));
            if (v < -dpad_threshold) report.buttons |= xusb::dpad_left;
            if (v > dpad_threshold) report.buttons |= xusb::dpad_right;
            return;
        case 7:
            report.buttons = static_cast<std::uint16_t>(report.buttons & ~(xusb::dpad_up | xusb::dpad_down));
            // Positive is up on this axis: 20000 sets up, -20000 sets down.
            if (v > dpad_threshold) report.buttons |= xusb::dpad_up;
            if (v < -dpad_threshold) report.buttons |= xusb::dpad_down;
            return;
        default: throw Error("invalid gamepad axis");
    }
}

// Triggers return to 0 here, whereas an axis value of 0 would leave them at 127.
void apply_to_report(XusbReport& report, const remote_input::action::PadReset&) { report = XusbReport{}; }

}  // namespace kestrion::platform_input
