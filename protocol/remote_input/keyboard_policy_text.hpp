#pragma once
// Builds a host's keyboard policy from its command line: the access mode, the allow-Enter switch and,
// for "custom", the `--allowed-key` names (trimmed, ASCII letter case ignored):
//   a..z, 0..9, up/arrow-up, down/arrow-down, left/arrow-left, right/arrow-right, space, enter,
//   esc/escape, tab, alt, ctrl/control, shift, super/win/windows, f1..f24 (f01 and f+1 too).

#include <string>
#include <vector>

#include "protocol/remote_input/keyboard_access.hpp"
#include "protocol/remote_input/keyboard_policy.hpp"

namespace kestrion::remote_input {

// Throws kestrion::Error: "custom keyboard policy requires at least one --allowed-key",
// "unsupported custom key: <entry as given>" (with the integer fault as cause for a bad "f" number),
// "function key must be between F1 and F24". The first bad entry decides.
KeyboardPolicy keyboard_policy(KeyboardAccess access, bool allow_enter, const std::vector<std::string>& allowed_keys);

}  // namespace kestrion::remote_input
