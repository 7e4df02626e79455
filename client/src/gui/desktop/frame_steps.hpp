#pragma once
// The steps of the frame that change only `Desktop` state, in the order the frame driver runs them
// (gui/views/frame_driver.cpp); each runs on the UI thread and never waits.

#include "gui/desktop/desktop.hpp"

namespace kestrion::gui {

// The tray's Quit makes the next close request go through.
void apply_quit_flag(Desktop& desktop);
// The two event-stream watchers, once per process: direct messages first, then the server list.
void start_watchers_once(Desktop& desktop);
// Tray menu events that reached the frame: Open shows and focuses the window, Quit closes it for good.
void apply_tray_events(Desktop& desktop);
// The user asked to close the window: with a tray and no quit, it hides instead. A close that goes
// through cuts the reads short and, while messages of the user's are on their way, keeps the window
// (saying so) until they have gone or the shutdown bound has passed; asked again, it closes at once
// (closing.cpp).
void handle_close_request(Desktop& desktop, bool requested);
// The call's worker: one that ended, or stopped answering, ends its call (Desktop::supervise_own_call).
void supervise_voice_worker(Desktop& desktop);
// A screen share that ended on its own ends what it held on the server (Desktop::supervise_screen_share).
void supervise_screen_share_worker(Desktop& desktop);
// The open text channel's long poll, whenever none is in flight and its first page is cached.
void rearm_long_poll(Desktop& desktop);
// The 25 s background sync, retried every second while its previous round is still running.
void background_sync_tick(Desktop& desktop);
// The renewals, every 25 s on their own, whatever the sync's reads do; retried every second while the
// previous ones still run.
void renewals_tick(Desktop& desktop);
// The pictures the view asked for in the last frame: uploads, job starts and releases (Desktop::step_pictures).
void load_visible_pictures(Desktop& desktop);

}  // namespace kestrion::gui
