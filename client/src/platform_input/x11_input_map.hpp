#pragma once
// The Linux layer's names for keys and mouse buttons: X key symbols and X pointer buttons.

#include <cstdint>
#include <optional>

#include "protocol/remote_input/key.hpp"

namespace kestrion::platform_input::x11 {

// X pointer buttons for the wheel: one click per notch, 4 away from the user, 5 towards.
inline constexpr unsigned wheel_up_button = 4;
inline constexpr unsigned wheel_down_button = 5;

// The key symbol of a key (left-hand modifiers, Return for Enter, F1..F24); nothing for a letter
// index above 25 or a digit above 9 or a function key outside 1..24.
std::optional<unsigned long> key_symbol(const remote_input::Key& key);

// 0 left -> 1, 1 right -> 3, 2 middle -> 2; nothing for other numbers.
std::optional<unsigned> pointer_button(std::uint8_t button);

}  // namespace kestrion::platform_input::x11
