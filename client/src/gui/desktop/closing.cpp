// The close request: hiding to the tray, or closing for good. A close that goes through cuts every read
// short at once; with messages of the user's still on their way the window stays, saying so from the
// frame of the request on, until they have gone or the window's bound has passed, or the user quits at
// once. A close whose unsent messages could not be kept waits for the user's answer instead: quitting
// then loses them. The window is hidden before anything else ends (frame_loop.cpp), and what did not go
// is kept for the next start (shutdown.cpp).
#include <fmt/format.h>

#include "gui/desktop/frame_steps.hpp"

namespace kestrion::gui {
namespace {

using namespace std::chrono_literals;

constexpr const char* tray_text = "Kestrion is still running in the system tray";
// How often a waiting close looks again at the clock, besides every answer that comes.
constexpr auto closing_recheck = 100ms;
// The longest the window stays for messages on their way: gone within the 5 s promised, frames and a
// loaded machine included. Their requests get the whole shutdown bound after it (jobs.cpp).
constexpr std::chrono::milliseconds window_bound = 4s;

std::string waiting_text(std::size_t on_their_way) {
    if (on_their_way == 1) return "Sending 1 message before closing…";
    return fmt::format("Sending {} messages before closing…", on_their_way);
}

void let_close_through(Desktop& desktop) {
    desktop.services.gui->send_viewport_command(ViewportCommand::close);
}

std::string cannot_keep_text(const std::string& failure) {
    return fmt::format("The unsent messages cannot be kept for the next start: {}. Quit now to close without "
                       "them",
                       failure);
}

// The unsent messages are not in the file, and the last try to write them failed: closing now loses them.
bool cannot_keep(const Desktop& desktop) {
    return desktop.unsent.failure && !desktop.unsent_kept() && !desktop.outbox.empty();
}

// The window waits for the messages on their way, or closes now: when none is left, when the bound has
// passed, or when the user asks once more. Messages that could not be kept hold it until the user asks.
void continue_closing(Desktop& desktop, bool asked_again) {
    const std::size_t on_their_way = desktop.outbox.count(Delivery::sending);
    const auto waited = desktop.services.clock->now() - *desktop.closing_since;
    const auto bound = std::min<std::chrono::milliseconds>(desktop.services.job_stop_grace, window_bound);
    if (asked_again) {
        let_close_through(desktop);
        return;
    }
    if ((on_their_way == 0 || waited >= bound) && cannot_keep(desktop)) {
        desktop.status = cannot_keep_text(*desktop.unsent.failure);
        return;
    }
    if (on_their_way == 0 || waited >= bound) {
        let_close_through(desktop);
        return;
    }
    desktop.status = waiting_text(on_their_way);
    desktop.services.gui->request_repaint_after(
        std::min(closing_recheck, std::chrono::ceil<std::chrono::milliseconds>(bound - waited)));
}

void begin_closing(Desktop& desktop) {
    desktop.quitting = true;
    desktop.closing_since = desktop.services.clock->now();
    desktop.cut_reads();
    // The request stands when nothing holds the window: it goes now.
    if (desktop.outbox.count(Delivery::sending) == 0 && !cannot_keep(desktop)) return;
    desktop.services.gui->send_viewport_command(ViewportCommand::cancel_close);
    // Closed from the tray while hidden: what it waits for is shown.
    desktop.services.gui->send_viewport_command(ViewportCommand::show);
    continue_closing(desktop, false);
}

}  // namespace

void handle_close_request(Desktop& desktop, bool requested) {
    if (desktop.closing_since) {
        continue_closing(desktop, requested);
        return;
    }
    if (!requested) return;
    if (desktop.tray && !desktop.quitting) {
        desktop.services.gui->send_viewport_command(ViewportCommand::cancel_close);
        desktop.services.gui->send_viewport_command(ViewportCommand::hide);
        desktop.status = tray_text;
        return;
    }
    begin_closing(desktop);
}

}  // namespace kestrion::gui
