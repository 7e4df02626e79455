#pragma once
// The raw input of one frame, in arrival order, as the window delivered it. Key and button numbers are
// GLFW's (GLFW_KEY_*, GLFW_MOUSE_BUTTON_*), modifiers its GLFW_MOD_* bits; nothing here needs a window.

#include <bitset>
#include <variant>
#include <vector>

namespace kestrion::gui {

enum class InputAction { press, release, repeat };

struct KeyEvent {
    int key = 0;
    InputAction action = InputAction::press;
    int modifiers = 0;
};

struct ButtonEvent {
    int button = 0;
    InputAction action = InputAction::press;
    int modifiers = 0;
};

// Wheel steps as the window reports them (one notch is 1.0 on X11).
struct WheelEvent {
    float dx = 0;
    float dy = 0;
};

struct TextEvent {
    char32_t character = 0;
};

// The pointer's position in window points, or its leaving the window.
struct PointerEvent {
    float x = 0;
    float y = 0;
    bool inside = true;
};

// The window gained or lost the keyboard focus.
struct FocusEvent {
    bool focused = false;
};

using FrameEvent = std::variant<KeyEvent, ButtonEvent, WheelEvent, TextEvent, PointerEvent, FocusEvent>;

// GLFW's key numbers end below 512 (GLFW_KEY_LAST is 348), which is also the size of ImGui's key table.
inline constexpr int key_table_size = 512;
inline constexpr int button_table_size = 5;  // ImGui's mouse buttons

// What a frame knows of the input: its events and the keys held once they were applied.
struct FrameInput {
    std::vector<FrameEvent> events;
    std::bitset<key_table_size> keys_down;
    // The pointer's movement since the previous frame, in points (0, 0 when it did not move).
    float pointer_dx = 0;
    float pointer_dy = 0;
    // The user asked to close the window (its close button or the system's close command).
    bool close_requested = false;
};

}  // namespace kestrion::gui
