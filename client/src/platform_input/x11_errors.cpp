#include "platform_input/x11_errors.hpp"

#include <X11/Xlib.h>

#include <map>
#include <mutex>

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

int record_error(Display* display, XErrorEvent* event) {
    char text[error_text_capacity] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    const std::lock_guard lock(errors_mutex());
    recorded_errors().try_emplace(display, text);
    return 0;
}

}  // namespace

void prepare_xlib() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(record_error);
    });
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
