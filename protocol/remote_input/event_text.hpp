#pragma once
// The one-line text form of an input event, the only way the controller side names input:
//
//     key:<name>:<down|up>        move:<dx>:<dy>        button:<left|right|middle>:<down|up>
//     wheel:<delta>               pad-button:<button>:<down|up>        pad-axis:<axis>:<value>
//
// Event words, states and mouse buttons match exactly; key names and pad names ignore ASCII letter case.
// Numbers are decimal with an optional sign. No trimming happens here: framing belongs to the caller.

#include <string>
#include <string_view>

#include "protocol/remote_input/input_event.hpp"

namespace kestrion::remote_input {

// Throws kestrion::Error with the first fault; pad names that are neither a known name nor a number
// carry the integer fault as their cause.
InputEvent parse_input_event(std::string_view text);

// The canonical line for `event` (small letters, the first name of a pad button or axis, plain decimal
// numbers), which parse_input_event reads back as the same event. Every writer of event lines uses it.
// Throws kestrion::Error for what the text form cannot name: function keys and mouse buttons above 2.
std::string input_event_text(const InputEvent& event);

}  // namespace kestrion::remote_input
