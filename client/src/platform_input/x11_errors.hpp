#pragma once
// Xlib reports protocol errors through one process-wide handler whose default ends the process. The
// injector and the hotkey thread each keep their own display connection; this records each error
// against its connection so the code that caused it can read it back after XSync.
//
// A broken connection (the X server went away) would also end the process, from whichever thread
// noticed it, with nothing released and no result. Here it only marks that connection as lost; the
// Xlib call that noticed returns, and its caller reports the loss as an error.

#include <optional>
#include <string>

struct _XDisplay;

namespace kestrion::platform_input {

// Opens $DISPLAY for use from any thread, with protocol errors recorded and a lost connection marked
// instead of ending the process; null when it cannot.
_XDisplay* open_display();
// Closes a display from open_display, lost or not.
void close_display(_XDisplay* display);

// Whether the connection of `display` broke. A lost display may only be closed: XNextEvent in
// particular must not be called on it (XPending is safe and returns 0).
bool display_lost(_XDisplay* display);
// Names the display from $DISPLAY: lost the connection to the X display ":0".
std::string display_loss_text();

// The first error recorded for `display` since the last call, as the X server's text; forgets it.
std::optional<std::string> take_x_error(_XDisplay* display);

}  // namespace kestrion::platform_input
