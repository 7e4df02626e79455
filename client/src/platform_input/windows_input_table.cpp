/*
 * Translates platform-neutral keys and buttons into Windows numbers by offset for letters, digits
 * and function keys, and by a fixed case for the rest. Input outside a range gives an empty result
 * instead of a neighbouring key's code.
 */
#include "platform_input/windows_input_table.hpp"

namespace kestrion::platform_input::windows {

using remote_input::KeyKind;

namespace {
constexpr std::uint8_t last_windows_function_key = 12;
constexpr std::uint16_t vk_a = 65;
constexpr std::uint16_t vk_0 = 48;
// One below F1 because function keys count from 1: F5 gives 111 + 5 = 116.
constexpr std::uint16_t vk_f1_minus_one = 111;
}  // namespace

std::optional<std::uint16_t> virtual_key_code(const remote_input::Key& key) {
    switch (key.kind) {
        case KeyKind::Letter:
            if (key.parameter >= remote_input::letter_count) return std::nullopt;
            // Letters and digits count from 0: letter index 2 gives 65 + 2 = 67, the code of C.
            return static_cast<std::uint16_t>(vk_a + key.parameter);
        case KeyKind::Digit:
            if (key.parameter >= remote_input::digit_count) return std::nullopt;
            return static_cast<std::uint16_t>(vk_0 + key.parameter);
        case KeyKind::Function:
            if (key.parameter < 1 || key.parameter > last_windows_function_key) return std::nullopt;
            return static_cast<std::uint16_t>(vk_f1_minus_one + key.parameter);
        case KeyKind::Up: return 38;
        case KeyKind::Down: return 40;
        case KeyKind::Left: return 37;
        case KeyKind::Right: return 39;
        case KeyKind::Space: return 32;
        case KeyKind::Enter: return 13;
        case KeyKind::Escape: return 27;
        case KeyKind::Tab: return 9;
        case KeyKind::Alt: return 18;
        case KeyKind::Ctrl: return 17;
        case KeyKind::Shift: return 16;
        case KeyKind::Super: return 91;
    }
    // Reached only when kind holds a value that matches no case.
    return std::nullopt;
}

// Press and release are separate flags, the release being twice the press: button 1 gives 0x0008
// down and 0x0010 up.
std::optional<std::uint32_t> mouse_button_flags(std::uint8_t button, bool down) {
    switch (button) {
        case 0: return down ? 0x0002u : 0x0004u;
        case 1: return down ? 0x0008u : 0x0010u;
        case 2: return down ? 0x0020u : 0x0040u;
        default: return std::nullopt;
    }
}

}  // namespace kestrion::platform_input::windows
