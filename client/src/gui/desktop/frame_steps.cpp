/*
 * Steps that act on the shared Desktop state: they pass on quit and tray events, start the
 * watchers, and keep the long poll, the sync and the renewals going. Each checks the state as it
 * stands and does nothing when nothing is due. The two timed steps leave a repaint request behind
 * when it is too early, so a later frame comes back to them.
 */
#include "gui/desktop/frame_steps.hpp"

#include <chrono>

#include "gui/desktop/frame_timer.hpp"

namespace kestrion::gui {
namespace {

using namespace std::chrono_literals;

constexpr auto background_sync_period = 25s;
constexpr auto background_sync_retry = 1s;
constexpr auto renewal_period = 25s;

}  // namespace

void apply_quit_flag(Desktop& desktop) {
    if (desktop.quit_requested->load()) desktop.quitting = true;
}

void start_watchers_once(Desktop& desktop) {
    if (desktop.watchers_started) return;
    desktop.watchers_started = true;
    desktop.watch_all_dms();
    desktop.watch_servers();
}

void apply_tray_events(Desktop& desktop) {
    while (auto event = desktop.menu_events.try_receive()) {
        if (event == desktop.tray_open_id) {
            desktop.services.gui->send_viewport_command(ViewportCommand::show);
            desktop.services.gui->send_viewport_command(ViewportCommand::focus);
        } else if (event == desktop.tray_quit_id) {
            // Set before the close command goes out, so the close request that follows finds the
            // quit already decided and does not merely hide the window.
            desktop.quitting = true;
            desktop.services.gui->send_viewport_command(ViewportCommand::close);
        }
    }
}

void supervise_voice_worker(Desktop& desktop) { desktop.supervise_own_call(); }

void supervise_screen_share_worker(Desktop& desktop) { desktop.supervise_screen_share(); }

void rearm_long_poll(Desktop& desktop) {
    // A list no page has placed yet is not polled: its first page arms the poll.
    if (!desktop.screen.is_channel() || desktop.watched_channel || !desktop.messages.known()) return;
    desktop.watch_channel(desktop.screen.id, desktop.messages.cursor());
}

void background_sync_tick(Desktop& desktop) {
    const auto now = desktop.services.clock->now();
    if (!frame_timer_due(*desktop.services.gui, desktop.last_sync, background_sync_period, now)) return;
    // last_sync stays as it is on this path, so the timer remains due: a round held back at 25 s
    // starts on a retry soon after the previous one ends, not a full period later.
    if (desktop.background_sync_running->load()) {
        // Only the previous round holds the next one back: another job that hangs does not.
        desktop.services.gui->request_repaint_after(background_sync_retry);
    } else {
        desktop.last_sync = now;
        desktop.schedule_background_sync();
    }
}

void renewals_tick(Desktop& desktop) {
    const auto now = desktop.services.clock->now();
    if (!frame_timer_due(*desktop.services.gui, desktop.last_renewal, renewal_period, now)) return;
    // The renewals have a running flag of their own, so a sync that hangs does not hold them back.
    if (desktop.renewals_running->load()) {
        desktop.services.gui->request_repaint_after(background_sync_retry);
    } else {
        desktop.last_renewal = now;
        desktop.schedule_renewals();
    }
}

void load_visible_pictures(Desktop& desktop) { desktop.step_pictures(); }

}  // namespace kestrion::gui
