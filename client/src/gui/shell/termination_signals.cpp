/*
 * Turns the first termination signal into one call of quit_ through a pipe: the handler writes a
 * byte, and the waiter thread, blocked in read, wakes and makes the call. The write end is a
 * process-wide atomic because a signal handler is given no object, so one instance at a time may
 * be live. The destructor puts the former handlers back first, then stops the thread through the
 * same pipe.
 */
#include "gui/shell/termination_signals.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace kestrion::gui {
namespace {

// former_ keeps the old handler of each entry at the same index, so the two sizes must agree.
constexpr std::array<int, 3> handled_signals{SIGTERM, SIGHUP, SIGINT};
constexpr char signal_byte = 's';
constexpr char stop_byte = 'x';

// Written by the handler, which may touch nothing else: one process, one desktop.
std::atomic<int> signal_write_end{-1};

void on_termination_signal(int number) {
    // The handler can interrupt code between a failed call and its look at errno, so the value is
    // put back.
    const int saved_errno = errno;
    // The next one ends the process as it would have without us.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(number, &default_action, nullptr);
    if (const int fd = signal_write_end.load(); fd >= 0) {
        [[maybe_unused]] const auto written = ::write(fd, &signal_byte, 1);
    }
    errno = saved_errno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> quit) : quit_(std::move(quit)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    read_end_ = ends[0];
    signal_write_end.store(ends[1]);
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t at = 0; at < handled_signals.size(); ++at) ::sigaction(handled_signals[at], &action, &former_[at]);
    waiter_ = std::thread([this] { wait_for_signal(); });
}

TerminationSignals::~TerminationSignals() {
    for (std::size_t at = 0; at < handled_signals.size(); ++at) ::sigaction(handled_signals[at], &former_[at], nullptr);
    const int write_end = signal_write_end.exchange(-1);
    // If a signal came first, this byte stays unread and join waits only for quit_ to return.
    [[maybe_unused]] const auto written = ::write(write_end, &stop_byte, 1);
    waiter_.join();
    ::close(write_end);
    ::close(read_end_);
}

void TerminationSignals::wait_for_signal() {
    for (;;) {
        char byte = 0;
        const auto got = ::read(read_end_, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1 || byte == stop_byte) return;
        quit_();
        return;
    }
}

}  // namespace kestrion::gui
