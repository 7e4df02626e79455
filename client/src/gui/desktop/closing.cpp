// The close request: hiding to the tray, or closing for good. A close that goes through cuts every read
// short at once; with messages of the user's still on their way the window stays, saying so from the
// frame of the request on, until they have gone or the window's bound has passed, or the user quits at
// once. What did not go is in the files of unsent messages before the window goes: a save still being
// written holds the window (up to its bound), and unsent messages that could not be kept hold it for
// the user's answer, to wait while the save is tried again or to quit without them. The window is hidden
// before anything else ends (frame_loop.cpp), and the last save once it is gone (shutdown.cpp) keeps what
// went or failed meanwhile.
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

enum class Keeping { kept, writing, failed };

// Whether the files hold the outbox as it is. One change the user made in this very frame has no save
// asked yet: the shutdown's own save keeps it.
Keeping keeping(const Desktop& desktop) {
    if (desktop.outbox.empty() || desktop.unsent_kept()) return Keeping::kept;
    if (desktop.unsent.failure) return Keeping::failed;
    return desktop.unsent.asked_version == desktop.outbox.kept_version() ? Keeping::writing : Keeping::kept;
}

std::string no_answer_text(std::chrono::milliseconds bound) {
    return fmt::format("their file has not been written after {} s", std::chrono::ceil<std::chrono::seconds>(bound).count());
}

// The window waits for the messages on their way, or closes now: when none is left, when the bound has
// passed, or when the user asks once more. Messages not yet kept hold it (within the bound, or past it
// saying so) until they are, or the user asks.
void continue_closing(Desktop& desktop, bool asked_again) {
    const std::size_t on_their_way = desktop.outbox.count(Delivery::sending);
    const auto waited = desktop.services.clock->now() - *desktop.closing_since;
    const auto bound = std::min<std::chrono::milliseconds>(desktop.services.job_stop_grace, window_bound);
    const bool past_bound = waited >= bound;
    const auto look_again = [&] {
        desktop.services.gui->request_repaint_after(
            std::min(closing_recheck, std::chrono::ceil<std::chrono::milliseconds>(bound - waited)));
    };
    if (asked_again) {
        let_close_through(desktop);
        return;
    }
    if (on_their_way != 0 && !past_bound) {
        desktop.status = waiting_text(on_their_way);
        look_again();
        return;
    }
    switch (keeping(desktop)) {
    case Keeping::kept: let_close_through(desktop); return;
    case Keeping::failed: desktop.status = cannot_keep_text(*desktop.unsent.failure); return;
    case Keeping::writing:
        // Its answer wakes the frames.
        if (past_bound) {
            desktop.status = cannot_keep_text(no_answer_text(bound));
        } else {
            look_again();
        }
        return;
    }
}

void begin_closing(Desktop& desktop) {
    desktop.quitting = true;
    desktop.closing_since = desktop.services.clock->now();
    desktop.cut_reads();
    // The request stands when nothing holds the window: it goes now.
    if (desktop.outbox.count(Delivery::sending) == 0 && keeping(desktop) == Keeping::kept) return;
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
