/*
 * Translates platform-neutral keys and buttons into X key symbols and pointer buttons. Key symbols
 * are not keycodes: the caller still has to look up which physical code the current keyboard
 * layout gives them.
 */
#include "platform_input/x11_input_map.hpp"

#include <X11/keysym.h>

namespace kestrion::platform_input::x11 {

using remote_input::KeyKind;

std::optional<unsigned long> key_symbol(const remote_input::Key& key) {
    switch (key.kind) {
        case KeyKind::Letter:
            // Letter index 2 gives XK_a + 2, which is XK_c; index 26 would run past XK_z into a
            // punctuation symbol, hence the check.
            if (key.parameter >= remote_input::letter_count) return std::nullopt;
            return XK_a + key.parameter;
        case KeyKind::Digit:
            if (key.parameter >= remote_input::digit_count) return std::nullopt;
            return XK_0 + key.parameter;
        case KeyKind::Function:
            if (key.parameter < remote_input::first_function_key || key.parameter > remote_input::last_function_key) {
                return std::nullopt;
            }
            // Function keys count from 1, so F24 is XK_F1 + 23.
            return XK_F1 + (key.parameter - 1);
        case KeyKind::Up: return XK_Up;
        case KeyKind::Down: return XK_Down;
        case KeyKind::Left: return XK_Left;
        case KeyKind::Right: return XK_Right;
        case KeyKind::Space: return XK_space;
        case KeyKind::Enter: return XK_Return;
        case KeyKind::Escape: return XK_Escape;
        case KeyKind::Tab: return XK_Tab;
        case KeyKind::Alt: return XK_Alt_L;
        case KeyKind::Ctrl: return XK_Control_L;
        case KeyKind::Shift: return XK_Shift_L;
        case KeyKind::Super: return XK_Super_L;
    }
    return std::nullopt;
}

// X numbers the middle button before the right one, so passing button + 1 would swap the two.
std::optional<unsigned> pointer_button(std::uint8_t button) {
    switch (button) {
        case 0: return 1u;
        case 1: return 3u;
        case 2: return 2u;
        default: return std::nullopt;
    }
}

}  // namespace kestrion::platform_input::x11
