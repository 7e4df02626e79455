#pragma once
// The system-wide key combination that stops a host session whichever window has the focus. It is
// grabbed on the X root window by a detached thread with a display connection of its own; the thread
// signals once and ends. Fail-closed: a thread that ends without the key also completes the signal.

#include "emergency_hotkey/hotkey_signal.hpp"
#include "protocol/remote_input/emergency_hotkey.hpp"

namespace kestrion::emergency_hotkey {

// Waits until the combination is grabbed. Throws "cannot register emergency hotkey <display name>:
// <the X server's or display's reason>"; a thread that cannot start throws the system's error.
HotkeySignal register_hotkey(remote_input::EmergencyHotkey hotkey);

}  // namespace kestrion::emergency_hotkey
