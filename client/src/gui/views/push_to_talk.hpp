#pragma once
// Push-to-talk, run by the Voice channel window each frame, before it draws.
//
// While push-to-talk is on, the voice control file says muted while its key is up and transmit only
// while it is held; with push-to-talk off it says transmit=0, so the worker's voice gate and the
// "Voice activation" threshold decide. (A transmit flag of 1 while the key is up would send, and a
// fixed 1 with push-to-talk off would pass the gate's threshold by.)

#include <optional>
#include <string_view>

namespace kestrion::gui {

class Desktop;
struct FrameInput;

// The GLFW key a push-to-talk setting names: "SPACE", "ENTER", "TAB" or one letter, after trimming and
// ASCII upper-casing; nothing for anything else (digits, other names, empty text).
std::optional<int> push_to_talk_key(std::string_view setting);

// Brings the control file's first line in line with the key; writes the file only on a change. Without
// `input` (the window is not shown) the key counts as up.
void apply_push_to_talk(Desktop& desktop, const FrameInput* input);

}  // namespace kestrion::gui
