#include "gui/shell/viewport_queue.hpp"

#include <utility>

namespace kestrion::gui {

void ViewportQueue::push(WindowCommand command) {
    {
        const std::lock_guard lock(mutex_);
        commands_.push_back(command);
    }
    repaint_.request_now();
}

std::vector<WindowCommand> ViewportQueue::take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(commands_, {});
}

}  // namespace kestrion::gui
