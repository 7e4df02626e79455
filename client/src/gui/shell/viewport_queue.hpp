#pragma once
// Window commands that any thread may give (the tray's thread above all); the frame loop carries them
// out on the main thread, where GLFW must be called, before its next frame.

#include <mutex>
#include <vector>

#include "gui/desktop/gui_context.hpp"
#include "gui/shell/repaint_clock.hpp"

namespace kestrion::gui {

class ViewportQueue {
public:
    explicit ViewportQueue(RepaintClock& repaint) : repaint_(repaint) {}

    void push(ViewportCommand command);
    std::vector<ViewportCommand> take();

private:
    RepaintClock& repaint_;
    std::mutex mutex_;
    std::vector<ViewportCommand> commands_;
};

}  // namespace kestrion::gui
