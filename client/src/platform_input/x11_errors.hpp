#pragma once
// Xlib reports protocol errors through one process-wide handler whose default ends the process. The
// injector and the hotkey thread each keep their own display connection; this records each error
// against its connection so the code that caused it can read it back after XSync.

#include <optional>
#include <string>

struct _XDisplay;

namespace kestrion::platform_input {

// Makes Xlib safe for connections used on different threads and installs the recording handler.
// Call before opening any display; later calls do nothing.
void prepare_xlib();

// The first error recorded for `display` since the last call, as the X server's text; forgets it.
std::optional<std::string> take_x_error(_XDisplay* display);

}  // namespace kestrion::platform_input
