#pragma once
// The desktop's handle on the window loop: repaint requests and window commands from any thread. It
// owns the repaint clock and the command queue, so threads that outlive the window keep valid objects;
// once the clock is closed their requests change nothing.

#include <memory>

#include "gui/desktop/gui_context.hpp"
#include "gui/shell/repaint_clock.hpp"
#include "gui/shell/viewport_queue.hpp"

namespace kestrion::gui {

class ShellGuiContext final : public GuiContext {
public:
    ShellGuiContext();

    void request_repaint() override;
    void request_repaint_after(std::chrono::milliseconds delay) override;
    void send_viewport_command(ViewportCommand command) override;

    RepaintClock& repaint() { return *repaint_; }
    ViewportQueue& commands() { return *commands_; }

private:
    std::shared_ptr<RepaintClock> repaint_;
    std::shared_ptr<ViewportQueue> commands_;
};

}  // namespace kestrion::gui
