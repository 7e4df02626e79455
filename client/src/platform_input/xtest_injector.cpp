/*
 * Turns host actions into fake X events on a private connection. An action first makes sure the
 * connection still works, then queues its events with a status check on each, and finally flushes
 * and looks for loss or a recorded protocol error. Failures come out as exceptions, and events
 * sent before one are not taken back.
 */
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
constexpr int key_map_bytes = 32;          // XQueryKeymap: one bit per keycode
constexpr unsigned last_pointer_button = 5;

// Bits run from the lowest up within each byte: keycode 38 is byte 4, bit 6. The code must be from
// 0 to 255 to stay inside the map.
bool key_held(const char (&map)[key_map_bytes], int code) {
    return (static_cast<unsigned char>(map[code / 8]) >> (code % 8) & 1U) != 0;
}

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
        // The destructor does not run when the constructor throws, so the connection is closed
        // here.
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
    // Zero is never a valid X keycode. It stands both for a key without a symbol and for a symbol
    // the current keyboard mapping lacks, and both end in the same error.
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
    // An unknown button is refused before the connection is touched.
    const auto button = x11::pointer_button(action.button);
    if (!button) throw Error("unsupported mouse button");
    require_connection();
    check_sent(XTestFakeButtonEvent(display_, *button, action.down ? True : False, CurrentTime));
    flush();
}

void XTestInjector::apply(const remote_input::action::Wheel& action) {
    if (action.delta == 0) return;
    require_connection();
    // The sign picks the direction and the size the number of clicks: a delta of -3 becomes three
    // clicks of button 5, that is six fake events. Zero has already returned without using the
    // connection.
    const int notches = action.delta > 0 ? action.delta : -static_cast<int>(action.delta);
    click(action.delta > 0 ? x11::wheel_up_button : x11::wheel_down_button, notches);
    flush();
}

void XTestInjector::release_all() {
    require_connection();
    char map[key_map_bytes] = {};
    // Asks the server for the real key state, because this class keeps no record of what it
    // pressed.
    XQueryKeymap(display_, map);
    for (int code = 0; code < key_map_bytes * 8; ++code) {
        if (key_held(map, code)) check_sent(XTestFakeKeyEvent(display_, static_cast<unsigned>(code), False, CurrentTime));
    }
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned buttons = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &x, &y, &buttons);
    for (unsigned button = 1; button <= last_pointer_button; ++button) {
        // The button masks are consecutive bits, so button 3 is tested with Button1Mask shifted by
        // 2. Buttons 4 and 5, the wheel, are covered too.
        if ((buttons & (Button1Mask << (button - 1))) != 0) {
            check_sent(XTestFakeButtonEvent(display_, button, False, CurrentTime));
        }
    }
    flush();
}

// Queues press and release pairs without flushing; the caller flushes once for the whole run.
void XTestInjector::click(unsigned button, int times) {
    for (int i = 0; i < times; ++i) {
        check_sent(XTestFakeButtonEvent(display_, button, True, CurrentTime));
        check_sent(XTestFakeButtonEvent(display_, button, False, CurrentTime));
    }
}

// XTest calls return 0 when they fail. A lost connection is checked first so that the error can
// name it as the cause.
void XTestInjector::check_sent(int status) {
    if (status != 0) return;
    if (display_lost(display_)) throw_caused_by(injection_failed, display_loss_text());
    throw Error(injection_failed);
}

void XTestInjector::flush() {
    XFlush(display_);
    // Loss is tested before the recorded error, since it is the more basic cause. Taking the error
    // also clears it, so it is not reported again for the next action.
    if (display_lost(display_)) throw_caused_by(injection_failed, display_loss_text());
    if (auto error = take_x_error(display_)) throw_caused_by(injection_failed, *error);
}

// Xlib's key lookups crash on a connection that broke without Xlib noticing yet. Reading what the
// server sent notices it (and taking queued events is safe on a lost connection).
void XTestInjector::require_connection() {
    XEvent ignored;
    while (!display_lost(display_) && XPending(display_) > 0) XNextEvent(display_, &ignored);
    // Needed after the loop because reading events may itself have revealed the loss.
    if (display_lost(display_)) throw_caused_by(injection_failed, display_loss_text());
}

}  // namespace kestrion::platform_input
