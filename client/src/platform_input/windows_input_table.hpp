#pragma once
// The Windows layer's numbers for keys and mouse actions: virtual-key codes and SendInput mouse flags.
// Pure tables, kept beside the Linux layer so the mapping stays checked on every build.

#include <cstdint>
#include <optional>

#include "protocol/remote_input/key.hpp"

namespace kestrion::platform_input::windows {

inline constexpr std::uint32_t keyeventf_keyup = 0x0002;
inline constexpr std::uint32_t mouseeventf_move = 0x0001;
inline constexpr std::uint32_t mouseeventf_wheel = 0x0800;
inline constexpr std::int32_t wheel_delta = 120;

// Nothing for a letter index above 25, a digit above 9 or a function key outside F1..F12.
std::optional<std::uint16_t> virtual_key_code(const remote_input::Key& key);

// Keyboard record flags: 0 for a press, KEYEVENTF_KEYUP for a release, never anything else.
constexpr std::uint32_t key_flags(bool down) { return down ? 0 : keyeventf_keyup; }

// Mouse button flags for 0 left, 1 right, 2 middle; nothing for other numbers.
std::optional<std::uint32_t> mouse_button_flags(std::uint8_t button, bool down);

}  // namespace kestrion::platform_input::windows
