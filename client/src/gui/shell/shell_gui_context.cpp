/*
 * Passes repaint requests to the clock and window commands to the queue, which is built on that
 * same clock.
 */
#include "gui/shell/shell_gui_context.hpp"

#include "gui/shell/native_window.hpp"

namespace kestrion::gui {

// `commands_` dereferences `repaint_` here, so `repaint_` must stay declared first.
ShellGuiContext::ShellGuiContext()
    : repaint_(std::make_shared<RepaintClock>(wake_window_loop)),
      commands_(std::make_shared<ViewportQueue>(*repaint_)) {}

void ShellGuiContext::request_repaint() { repaint_->request_now(); }

void ShellGuiContext::request_repaint_after(std::chrono::milliseconds delay) { repaint_->request_after(delay); }

void ShellGuiContext::send_viewport_command(ViewportCommand command) { commands_->push(command); }

}  // namespace kestrion::gui
