#pragma once
// The local game pads read while remote control with the game-pad permission is captured.

namespace kestrion::gui {

class GamepadInput {
public:
    virtual ~GamepadInput() = default;
};

}  // namespace kestrion::gui
