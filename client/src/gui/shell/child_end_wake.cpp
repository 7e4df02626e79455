#include "gui/shell/child_end_wake.hpp"

#include <cerrno>
#include <thread>

#include <poll.h>
#include <unistd.h>
// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

namespace kestrion::gui {

bool wake_when_ended(pid_t pid, std::function<void()> wake) {
    // The descriptor names this very process even once it is reaped and its number given to another.
    const int process = ::pidfd_open(pid, 0);
    if (process < 0) return false;
    std::thread([process, wake = std::move(wake)] {
        pollfd ended{process, POLLIN, 0};
        while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(process);
        wake();
    }).detach();
    return true;
}

}  // namespace kestrion::gui
