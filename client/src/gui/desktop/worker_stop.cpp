#include "gui/desktop/worker_stop.hpp"

#include <exception>

namespace kestrion::gui {

void kill_worker(ChildHandle& child) noexcept {
    try {
        child.kill();
    } catch (const std::exception&) {
    }
    try {
        child.wait();
    } catch (const std::exception&) {
    }
}

void terminate_worker(ChildHandle& child, std::chrono::milliseconds grace) noexcept {
    try {
        child.terminate(grace);
    } catch (const std::exception&) {
        kill_worker(child);
    }
}

void let_worker_finish(ChildHandle& child, std::chrono::milliseconds grace) noexcept {
    try {
        if (child.wait_for(grace)) return;
    } catch (const std::exception&) {
    }
    kill_worker(child);
}

}  // namespace kestrion::gui
