#pragma once
// A child process's end wakes the frame loop. What a child leaves for the window (a worker's exit, the
// file dialog's answer) is looked at by a frame, and an idle window draws no frame until something
// wakes it: without this, a picked file waited for the next input before its upload started.

#include <functional>

#include <sys/types.h>

namespace kestrion::gui {

// Calls `wake` from a thread of its own once the child `pid` (ours, not reaped yet) has ended, whether
// or not it has been reaped by then. False when its end cannot be watched (no process descriptor could
// be opened); a frame woken otherwise still finds it.
bool wake_when_ended(pid_t pid, std::function<void()> wake);

}  // namespace kestrion::gui
