/*
 * Ends workers without letting a std::exception out: when the gentler ways fail or run out of
 * time, kill_worker has the last word.
 */
#include "gui/desktop/worker_stop.hpp"

#include <csignal>
#include <exception>

namespace kestrion::gui {

void kill_worker(ChildHandle& child) noexcept {
    // Kill and wait are tried apart, so an exception from the first does not skip the second.
    try {
        child.kill();
    } catch (const std::exception&) {
    }
    try {
        child.wait();
    } catch (const std::exception&) {
    }
}

bool terminate_worker(ChildHandle& child, std::chrono::milliseconds grace) noexcept {
    try {
        return child.terminate(grace).signal() != SIGKILL;
    } catch (const std::exception&) {
        kill_worker(child);
        return false;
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
