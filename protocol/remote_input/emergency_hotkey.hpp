#pragma once
// The system-wide key combination that stops input injection on the host.

#include <array>
#include <optional>
#include <string_view>

namespace kestrion::remote_input {

enum class EmergencyHotkey { CtrlAltShiftPause, CtrlAltShiftF12 };

// In the order help and error output list them.
inline constexpr std::array<EmergencyHotkey, 2> all_emergency_hotkeys{EmergencyHotkey::CtrlAltShiftPause,
                                                                      EmergencyHotkey::CtrlAltShiftF12};

// The command-line value.
constexpr std::string_view emergency_hotkey_text(EmergencyHotkey hotkey) {
    switch (hotkey) {
        case EmergencyHotkey::CtrlAltShiftPause: return "ctrl-alt-shift-pause";
        case EmergencyHotkey::CtrlAltShiftF12: return "ctrl-alt-shift-f12";
    }
    return "ctrl-alt-shift-pause";
}

// What people are shown.
constexpr std::string_view emergency_hotkey_display_name(EmergencyHotkey hotkey) {
    switch (hotkey) {
        case EmergencyHotkey::CtrlAltShiftPause: return "Ctrl+Alt+Shift+Pause";
        case EmergencyHotkey::CtrlAltShiftF12: return "Ctrl+Alt+Shift+F12";
    }
    return "Ctrl+Alt+Shift+Pause";
}

// Exact, case-sensitive match; no trimming or prefixes.
constexpr std::optional<EmergencyHotkey> parse_emergency_hotkey(std::string_view text) {
    for (EmergencyHotkey hotkey : all_emergency_hotkeys) {
        if (emergency_hotkey_text(hotkey) == text) return hotkey;
    }
    return std::nullopt;
}

}  // namespace kestrion::remote_input
