#pragma once
// Keyboard and mouse injection into the X server of $DISPLAY through the XTest extension, on a display
// connection of its own. Each action is flushed to the server before apply returns; once the server is
// gone every apply throws.

#include "protocol/remote_input/input_event.hpp"

struct _XDisplay;

namespace kestrion::platform_input {

class XTestInjector {
public:
    // Throws when the display cannot be opened or has no XTest.
    XTestInjector();
    ~XTestInjector();
    XTestInjector(const XTestInjector&) = delete;
    XTestInjector& operator=(const XTestInjector&) = delete;

    void apply(const remote_input::action::Key& action);
    void apply(const remote_input::action::Move& action);
    void apply(const remote_input::action::Button& action);
    void apply(const remote_input::action::Wheel& action);
    // Lets go of every key and pointer button the display shows held, whoever pressed it: what a host
    // whose input worker died without its own release may have left down.
    void release_all();

private:
    void click(unsigned button, int times);
    void check_sent(int status);
    void flush();
    // Throws once the connection to the X server is lost; call before anything else touches it.
    void require_connection();

    _XDisplay* display_ = nullptr;
};

}  // namespace kestrion::platform_input
