#pragma once
// The desktop's handle on the window and its loop. Every call may come from any thread (jobs, watchers,
// the tray's thread) and returns at once; the shell queues what must happen on its own thread.

#include <chrono>

namespace kestrion::gui {

enum class ViewportCommand { show, hide, focus, close, cancel_close };

class GuiContext {
public:
    virtual ~GuiContext() = default;

    // Draw a frame as soon as possible.
    virtual void request_repaint() = 0;
    // Draw a frame no later than `delay` from now; an earlier request keeps its earlier time.
    virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
    virtual void send_viewport_command(ViewportCommand command) = 0;
};

}  // namespace kestrion::gui
