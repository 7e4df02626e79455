#pragma once
// A request to end the desktop from outside (SIGTERM at logout or from a process manager, SIGHUP as its
// terminal goes, SIGINT): it closes as the tray's Quit does, so the user's last messages, calls and
// sessions are ended and kept as at any close instead of being cut off with the process. The handler
// only writes a byte to a pipe; a thread of its own turns it into the quit. A second such signal while
// the close runs ends the process as the system would have at once.

#include <array>
#include <functional>
#include <thread>

#include <signal.h>

namespace kestrion::gui {

class TerminationSignals {
public:
    // `quit` runs on a thread of its own, once, for the first of the signals.
    explicit TerminationSignals(std::function<void()> quit);
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;
    // The signals' former handlers come back.
    ~TerminationSignals();

private:
    void wait_for_signal();

    std::function<void()> quit_;
    std::array<struct sigaction, 3> former_{};
    int read_end_ = -1;
    std::thread waiter_;
};

}  // namespace kestrion::gui
