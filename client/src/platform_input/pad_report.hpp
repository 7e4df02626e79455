#pragma once
// The 12-byte Xbox 360 report that the virtual game-pad library takes by value, and how each game-pad
// action changes it. Each report is the complete state of one pad; every change sends it whole.

#include <cstdint>
#include <optional>
#include <type_traits>

#include "protocol/remote_input/input_event.hpp"

namespace kestrion::platform_input {

struct XusbReport {
    std::uint16_t buttons = 0;
    std::uint8_t left_trigger = 0;
    std::uint8_t right_trigger = 0;
    std::int16_t thumb_lx = 0;
    std::int16_t thumb_ly = 0;
    std::int16_t thumb_rx = 0;
    std::int16_t thumb_ry = 0;
    friend bool operator==(const XusbReport&, const XusbReport&) = default;
};
static_assert(sizeof(XusbReport) == 12 && std::is_standard_layout_v<XusbReport>);

namespace xusb {
inline constexpr std::uint16_t dpad_up = 0x0001;
inline constexpr std::uint16_t dpad_down = 0x0002;
inline constexpr std::uint16_t dpad_left = 0x0004;
inline constexpr std::uint16_t dpad_right = 0x0008;
inline constexpr std::uint8_t max_button = 14;
}  // namespace xusb

// The report bit of controller button 0..14; nothing above.
std::optional<std::uint16_t> xusb_button_bit(std::uint8_t button);

// Applies a PadButton, PadAxis or PadReset to `report`; throws "Xbox controllers support buttons 0
// through 14" or "invalid gamepad axis" (the report is then unchanged).
void apply_to_report(XusbReport& report, const remote_input::action::PadButton& action);
void apply_to_report(XusbReport& report, const remote_input::action::PadAxis& action);
void apply_to_report(XusbReport& report, const remote_input::action::PadReset& action);

}  // namespace kestrion::platform_input
