#pragma once
// Remote-control capture: while a control sender runs, the frame's keyboard, mouse and game-pad input
// becomes control event lines for it, filtered by what the host granted. Escape ends the capture.

#include <optional>
#include <string>
#include <vector>

#include "gui/desktop/gamepad_input.hpp"
#include "gui/shell/frame_events.hpp"
#include "protocol/records/remote_access_records.hpp"

namespace kestrion::gui {

class Desktop;

// The remote-control name of a GLFW key (letters, digits, arrows, Tab, Enter, Space), or nothing.
std::optional<std::string> control_key_name(int glfw_key);

// What the frame's events and pointer movement give: the lines in order, or a stop when Escape was
// pressed (the lines before it are kept, nothing after it counts, no movement is sent).
struct CapturedLines {
    std::vector<std::string> lines;
    bool escape = false;
};
CapturedLines capture_lines(const FrameInput& input, const protocol::ControlPermissions& granted);

// The game pads' changes as lines: "pad-button:N:down|up" and "pad-axis:A:V".
std::vector<std::string> gamepad_lines(const std::vector<GamepadEvent>& events);

// The whole capture step: sends the lines through the sender, keeps `held_inputs`, stops on Escape and
// keeps game pads polled every 8 ms while they are granted.
void capture_remote_control(Desktop& desktop, const FrameInput& input);

}  // namespace kestrion::gui
