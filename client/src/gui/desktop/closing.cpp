// The close request: hiding to the tray, or closing for good. A close that goes through cuts every read
// short at once; with messages of the user's still on their way the window stays, saying so, until they
// have gone or the shutdown bound has passed. The window is then hidden before anything else ends
// (frame_loop.cpp), and what did not go is kept for the next start (shutdown.cpp).
#include <fmt/format.h>

#include "gui/desktop/frame_steps.hpp"

namespace kestrion::gui {
namespace {

using namespace std::chrono_literals;

constexpr const char* tray_text = "Kestrion is still running in the system tray";
// How often a waiting close looks again at the clock, besides every answer that comes.
constexpr auto closing_recheck = 100ms;

std::string waiting_text(std::size_t on_their_way) {
    if (on_their_way == 1) return "Sending 1 message before closing…";
    return fmt::format("Sending {} messages before closing…", on_their_way);
}

void let_close_through(Desktop& desktop) {
    desktop.services.gui->send_viewport_command(ViewportCommand::close);
}

// The window waits for the messages on their way, or closes now: when none is left, when the bound has
// passed, or when the user asks once more.
void continue_closing(Desktop& desktop, bool asked_again) {
    const std::size_t on_their_way = desktop.outbox.count(Delivery::sending);
    const auto waited = desktop.services.clock->now() - *desktop.closing_since;
    if (on_their_way == 0 || asked_again || waited >= desktop.services.job_stop_grace) {
        let_close_through(desktop);
        return;
    }
    desktop.status = waiting_text(on_their_way);
    desktop.services.gui->request_repaint_after(
        std::min(closing_recheck, std::chrono::ceil<std::chrono::milliseconds>(desktop.services.job_stop_grace - waited)));
}

void begin_closing(Desktop& desktop) {
    desktop.quitting = true;
    desktop.closing_since = desktop.services.clock->now();
    desktop.cut_reads();
    if (desktop.outbox.count(Delivery::sending) == 0) return;   // the request stands: the window goes now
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
