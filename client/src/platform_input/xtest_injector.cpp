#include "platform_input/xtest_injector.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <string>

#include "platform_input/caused_error.hpp"
#include "platform_input/x11_errors.hpp"
#include "platform_input/x11_input_map.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::platform_input {

namespace {

constexpr const char* injection_failed = "X input injection failed";

}  // namespace

XTestInjector::XTestInjector() {
    display_ = open_display();
    if (display_ == nullptr) {
        const char* name = std::getenv("DISPLAY");
        throw_caused_by("cannot open the X display for input injection",
                        name != nullptr ? std::string("display \"") + name + "\" refused the connection"
                                        : std::string("DISPLAY is not set"));
    }
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
        close_display(display_);
        display_ = nullptr;
        throw Error("the X display has no XTest extension for input injection");
    }
    // Fake input must not wait behind another client's server grab.
    XTestGrabControl(display_, True);
}

XTestInjector::~XTestInjector() {
    if (display_ != nullptr) close_display(display_);
}

void XTestInjector::apply(const remote_input::action::Key& action) {
    const auto symbol = x11::key_symbol(action.key);
    require_connection();
    const KeyCode code = symbol ? XKeysymToKeycode(display_, *symbol) : 0;
    if (code == 0) throw Error("unsupported key code");
    check_sent(XTestFakeKeyEvent(display_, code, action.down ? True : False, CurrentTime));
    flush();
}

void XTestInjector::apply(const remote_input::action::Move& action) {
    require_connection();
    check_sent(XTestFakeRelativeMotionEvent(display_, action.dx, action.dy, CurrentTime));
    flush();
}

void XTestInjector::apply(const remote_input::action::Button& action) {
    const auto button = x11::pointer_button(action.button);
    if (!button) throw Error("unsupported mouse button");
    require_connection();
    check_sent(XTestFakeButtonEvent(display_, *button, action.down ? True : False, CurrentTime));
    flush();
}

void XTestInjector::apply(const remote_input::action::Wheel& action) {
    if (action.delta == 0) return;
    require_connection();
    const int notches = action.delta > 0 ? action.delta : -static_cast<int>(action.delta);
    click(action.delta > 0 ? x11::wheel_up_button : x11::wheel_down_button, notches);
    flush();
}

void XTestInjector::click(unsigned button, int times) {
    for (int i = 0; i < times; ++i) {
        check_sent(XTestFakeButtonEvent(display_, button, True, CurrentTime));
        check_sent(XTestFakeButtonEvent(display_, button, False, CurrentTime));
    }
}

void XTestInjector::check_sent(int status) {
    if (status != 0) return;
    if (display_lost(display_)) throw_caused_by(injection_failed, display_loss_text());
    throw Error(injection_failed);
}

void XTestInjector::flush() {
    XFlush(display_);
    if (display_lost(display_)) throw_caused_by(injection_failed, display_loss_text());
    if (auto error = take_x_error(display_)) throw_caused_by(injection_failed, *error);
}

// Xlib's key lookups crash on a connection that broke without Xlib noticing yet. Reading what the
// server sent notices it (and taking queued events is safe on a lost connection).
void XTestInjector::require_connection() {
    XEvent ignored;
    while (!display_lost(display_) && XPending(display_) > 0) XNextEvent(display_, &ignored);
    if (display_lost(display_)) throw_caused_by(injection_failed, display_loss_text());
}

}  // namespace kestrion::platform_input
