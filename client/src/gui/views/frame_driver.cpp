// The frame: input, results, workers and live data first, then the panels and the floating windows,
// in a fixed order. Nothing here waits.

#include "gui/desktop/audio_device_listing.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/frame_steps.hpp"
#include "gui/shell/frame_events.hpp"
#include "gui/views/input_capture.hpp"
#include "gui/views/panel_layout.hpp"
#include "gui/views/panels.hpp"
#include "gui/views/placed_window.hpp"
#include "gui/views/shortcuts.hpp"
#include "gui/views/view_services.hpp"

namespace kestrion::gui {

void Desktop::update(const FrameInput& input, ViewServices& views) {
    views.input = &input;
    views.status = &status;
    views.repaint = services.gui.get();
    apply_quit_flag(*this);
    start_watchers_once(*this);
    if (control_sender) capture_remote_control(*this, input);
    const ShortcutFlags pressed = shortcut_test(input);
    keep_typed_text_on_escape(pressed);
    // Shortcuts are off while input goes to another computer; an Escape that just ended that counts.
    if (!control_sender) apply_shortcuts(*this, pressed);
    apply_tray_events(*this);
    handle_close_request(*this, input.close_requested);
    poll();
    supervise_voice_worker(*this);
    supervise_screen_share_worker(*this);
    supervise_control_workers();
    rearm_long_poll(*this);
    track_live_updates(*this);
    background_sync_tick(*this);
    renewals_tick(*this);
    load_visible_pictures(*this);
    keep_audio_device_lists(*this);
    if (auto failure = views.links.take_failure()) status = "Cannot open links: " + *failure;

    // Read only while it is shown; the settings page says so in the frames that draw it.
    if (screen != Screen::Settings()) worker_log_tail->shown(false);
    lay_out_panels({[&] { draw_rail(*this, views); }, [&] { draw_sidebar(*this, views); },
                    [&] { draw_central_panel(*this, views); }});
    switcher_window(*this, views);
    add_server_window(*this, views);
    members_window(*this, views);
    server_settings_window(*this, views);
    control_window(*this, views);
    screen_share_window(*this, views);
    voice_window(*this, views);
    order_placed_windows(views.windows);
}

}  // namespace kestrion::gui
