#pragma once
// How much of the keyboard a host lets a controller use; chosen on the host's command line.

#include <array>
#include <optional>
#include <string_view>

namespace kestrion::remote_input {

enum class KeyboardAccess { Safe, Custom, Full };

// In the order help and error output list them.
inline constexpr std::array<KeyboardAccess, 3> all_keyboard_access{KeyboardAccess::Safe, KeyboardAccess::Custom,
                                                                   KeyboardAccess::Full};

constexpr std::string_view keyboard_access_text(KeyboardAccess access) {
    switch (access) {
        case KeyboardAccess::Safe: return "safe";
        case KeyboardAccess::Custom: return "custom";
        case KeyboardAccess::Full: return "full";
    }
    return "safe";
}

// Exact, case-sensitive match; no trimming or prefixes.
constexpr std::optional<KeyboardAccess> parse_keyboard_access(std::string_view text) {
    for (KeyboardAccess access : all_keyboard_access) {
        if (keyboard_access_text(access) == text) return access;
    }
    return std::nullopt;
}

}  // namespace kestrion::remote_input
