#pragma once
// Remote-control capture: while a control sender runs, the frame's keyboard, mouse and game-pad input
// becomes control events for it, filtered by what the host granted, and each event goes to the sender as
// its event line. Escape ends the capture.

#include <optional>
#include <vector>

#include "gui/desktop/gamepad_input.hpp"
#include "gui/shell/frame_events.hpp"
#include "protocol/records/remote_access_records.hpp"
#include "protocol/remote_input/input_event.hpp"

namespace kestrion::gui {

class Desktop;

// The remote-control key of a GLFW key (letters, digits, arrows, Tab, Enter, Space), or nothing.
std::optional<remote_input::Key> control_key(int glfw_key);

// What the frame's events and pointer movement give: the events in order, or a stop when Escape was
// pressed (the events before it are kept, nothing after it counts, no movement is sent).
struct CapturedInput {
    std::vector<remote_input::InputEvent> events;
    bool escape = false;
};
CapturedInput capture_input(const FrameInput& input, const protocol::ControlPermissions& granted);

// The game pads' changes as pad button and pad axis events in the remote-control numbering.
std::vector<remote_input::InputEvent> gamepad_events(const std::vector<GamepadEvent>& events);

// The whole capture step: sends the events' lines through the sender, keeps `held_inputs`, stops on
// Escape and keeps game pads polled every 8 ms while they are granted.
void capture_remote_control(Desktop& desktop, const FrameInput& input);

}  // namespace kestrion::gui
