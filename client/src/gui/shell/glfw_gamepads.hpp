#pragma once
// The local game pads through GLFW's game-pad mapping (standard layout), polled by the frame on the UI
// thread: each call reports what changed on any connected pad since the previous one.

#include <array>
#include <memory>
#include <optional>

#include <GLFW/glfw3.h>

#include "gui/desktop/gamepad_input.hpp"

namespace kestrion::gui {

class GlfwGamepads final : public GamepadInput {
public:
    std::vector<GamepadEvent> drain() override;

private:
    std::array<std::optional<GLFWgamepadstate>, GLFW_JOYSTICK_LAST + 1> last_{};
};

// Throws Error when GLFW's joystick support is not available.
std::unique_ptr<GamepadInput> open_glfw_gamepads();

}  // namespace kestrion::gui
