#pragma once
// The local game pads read while remote control with the game-pad permission is captured. Inputs are
// named by their place in the standard layout; the capture turns them into the remote-control numbers.

#include <variant>
#include <vector>

namespace kestrion::gui {

enum class PadButton {
    south, east, west, north,             // A, B, X, Y
    left_shoulder, right_shoulder,
    back, start, guide,
    left_stick, right_stick,              // the sticks pressed
    dpad_up, dpad_down, dpad_left, dpad_right,
    other,                                // anything else the pad reports (C, Z, trigger buttons)
};

enum class PadAxis { left_x, left_y, right_x, right_y, left_trigger, right_trigger, dpad_x, dpad_y, other };

struct PadButtonChange {
    PadButton button = PadButton::other;
    bool pressed = false;
};

struct PadAxisChange {
    PadAxis axis = PadAxis::other;
    float value = 0;   // -1 .. 1 as the pad reports it (not clamped here)
};

using GamepadEvent = std::variant<PadButtonChange, PadAxisChange>;

class GamepadInput {
public:
    virtual ~GamepadInput() = default;
    // The changes since the last call, in order; called on the UI thread once per captured frame.
    virtual std::vector<GamepadEvent> drain() = 0;
};

}  // namespace kestrion::gui
