/*
 * Collects commands under a mutex; take() hands over the whole batch in order.
 */
#include "gui/shell/viewport_queue.hpp"

#include <utility>

namespace kestrion::gui {

void ViewportQueue::push(ViewportCommand command) {
    {
        const std::lock_guard lock(mutex_);
        commands_.push_back(command);
    }
    // Comes after the push, so the frame it asks for finds the command.
    repaint_.request_now();
}

std::vector<ViewportCommand> ViewportQueue::take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(commands_, {});
}

}  // namespace kestrion::gui
