#pragma once
// The audio device lists of the Settings page and the Voice channel window. They are listed after the
// first frame, or at once when something shows them before it: listing loads the sound libraries and
// their plugins (in a process of its own), work the first frame must not compete with. Every listing runs
// on a thread of its own, as a sound server can take a while to answer (a stuck one, the audio host's
// whole start limit) and no frame may wait for it; the lists fill in on the frame after it ends. One
// listing runs at a time, however often "Refresh audio devices" is pressed.

#include <string>
#include <vector>

#include "gui/desktop/desktop.hpp"

namespace kestrion::gui {

// Starts the first listing unless one has been started; it asks for a repaint when it ends.
void list_audio_devices_once(Desktop& desktop);
// Once a listing has ended: its lists, or its error in `audio_error`. Never waits.
void collect_audio_device_listing(Desktop& desktop);
// Each frame: the first listing once the first frame is on the screen (or a page or window that shows
// the devices is open), and the lists of one that has ended.
void keep_audio_device_lists(Desktop& desktop);
// Starts a listing, or, while one runs, one more right after it: the devices may have changed since
// the running one began.
void refresh_audio_devices(Desktop& desktop);

// What the user is warned of before joining a call: a missing microphone or output. Nothing until the
// devices have been listed, nor when the listing failed (that error is shown instead).
std::vector<std::string> audio_device_warnings(const Desktop& desktop);

}  // namespace kestrion::gui
