#pragma once
// The audio device lists of the Settings page and the Voice channel window. The start-up listing runs
// on a thread of its own, as a sound server can take a while to answer and the first frame must not
// wait for it; the lists fill in on the frame after it ends. "Refresh audio devices" lists at once.

#include <string>
#include <vector>

#include "gui/desktop/desktop.hpp"

namespace kestrion::gui {

// Starts the start-up listing; it asks for a repaint when it ends.
void start_audio_device_listing(Desktop& desktop);
// Once the start-up listing has ended: its lists, or its error in `audio_error`. Never waits.
void collect_audio_device_listing(Desktop& desktop);
// Lists the devices now, on the calling thread; a start-up listing still running is forgotten.
void refresh_audio_devices(Desktop& desktop);

// What the user is warned of before joining a call: a missing microphone or output. Nothing until the
// devices have been listed, nor when the listing failed (that error is shown instead).
std::vector<std::string> audio_device_warnings(const Desktop& desktop);

}  // namespace kestrion::gui
