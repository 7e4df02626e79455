/*
 * Keeps two process-wide tables keyed by display connection, one for the first unread protocol
 * error and one for lost connections. Xlib's handlers fill them on whichever thread is inside
 * Xlib, and the query functions read them, both under one mutex. Connections must be opened and
 * closed through this code, since that installs the handlers and clears the entries.
 */
#include "platform_input/x11_errors.hpp"

#include <X11/Xlib.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include <fmt/format.h>

namespace kestrion::platform_input {

namespace {

constexpr int error_text_capacity = 256;

std::mutex& errors_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<Display*, std::string>& recorded_errors() {
    static std::map<Display*, std::string> errors;
    return errors;
}

std::set<Display*>& lost_displays() {
    static std::set<Display*> lost;
    return lost;
}

int record_error(Display* display, XErrorEvent* event) {
    char text[error_text_capacity] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    const std::lock_guard lock(errors_mutex());
    // try_emplace leaves an existing entry alone, so the first error survives until it is taken;
    // later ones are often only its consequences.
    recorded_errors().try_emplace(display, text);
    return 0;
}

// Xlib's default prints its own line and exits here; returning hands over to the display's exit
// handler below, which is what decides.
int ignore_io_error(Display*) { return 0; }

void note_lost_display(Display* display, void*) {
    const std::lock_guard lock(errors_mutex());
    lost_displays().insert(display);
}

// Connections are used on different threads (the injector, the hotkey thread).
void prepare_xlib() {
    // The handlers are process-wide and XInitThreads has to precede other Xlib calls, so this runs
    // once, before the first display is opened.
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(record_error);
        XSetIOErrorHandler(ignore_io_error);
    });
}

}  // namespace

Display* open_display() {
    prepare_xlib();
    Display* display = XOpenDisplay(nullptr);
    // The exit handler belongs to one display, so it must be set for each new connection.
    if (display != nullptr) XSetIOErrorExitHandler(display, note_lost_display, nullptr);
    return display;
}

void close_display(Display* display) {
    // Closing comes before the lock because it can still report errors, and the handlers take this
    // same non-recursive mutex. Erasing afterwards also removes what closing recorded, so a later
    // display at the same address starts without old entries.
    XCloseDisplay(display);
    const std::lock_guard lock(errors_mutex());
    lost_displays().erase(display);
    recorded_errors().erase(display);
}

bool display_lost(Display* display) {
    const std::lock_guard lock(errors_mutex());
    return lost_displays().contains(display);
}

std::string display_loss_text() {
    const char* name = std::getenv("DISPLAY");
    return fmt::format("lost the connection to the X display \"{}\"", name != nullptr ? name : "");
}

std::optional<std::string> take_x_error(_XDisplay* display) {
    const std::lock_guard lock(errors_mutex());
    auto& errors = recorded_errors();
    const auto found = errors.find(display);
    if (found == errors.end()) return std::nullopt;
    std::string text = std::move(found->second);
    errors.erase(found);
    return text;
}

}  // namespace kestrion::platform_input
