/*
 * Turns two process signals into a flag that can be polled and a pipe that can be awaited. A
 * signal handler cannot be given an object, so it works on file-level state that the constructor
 * fills and the destructor withdraws. The order of those steps keeps the handler from seeing a
 * pipe that is not open.
 */
#include "remote_control/stop_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <boost/asio/buffer.hpp>

#include "platform_input/caused_error.hpp"

namespace kestrion::remote_control {

namespace {

constexpr std::array<int, 2> stop_signal_numbers{SIGINT, SIGTERM};

std::atomic<bool> stop_arrived{false};
std::atomic<int> wake_descriptor{-1};
std::array<struct sigaction, 2> previous_actions{};

// A handler may interrupt a thread that holds a lock, so only lock-free atomics can be used in it.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern "C" void note_stop(int) {
    const int saved = errno;
    // The flag goes first, so whoever is woken by the byte already finds it set.
    stop_arrived.store(true);
    const int descriptor = wake_descriptor.load();
    if (descriptor >= 0) {
        const char byte = 1;
        // The pipe does not block, so a full one cannot hang the handler; the lost byte is not
        // missed, as others are waiting.
        [[maybe_unused]] const auto written = ::write(descriptor, &byte, 1);
    }
    // The write may change errno under the code that was interrupted.
    errno = saved;
}

[[noreturn]] void fail_install() {
    platform_input::throw_caused_by("cannot install emergency-stop signal handler", std::strerror(errno));
}

int make_pipe(std::array<int, 2>& ends) {
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) fail_install();
    return ends[0];
}

}  // namespace

StopSignals::StopSignals(const boost::asio::any_io_executor& executor) : read_end_(executor) {
    std::array<int, 2> ends{-1, -1};
    read_end_.assign(make_pipe(ends));
    write_end_ = ends[1];
    // The flag outlives an instance; left set, it would stop the next session at once.
    stop_arrived.store(false);
    wake_descriptor.store(write_end_);
    struct sigaction action {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < stop_signal_numbers.size(); ++i) {
        if (::sigaction(stop_signal_numbers[i], &action, &previous_actions[i]) != 0) {
            // If SIGTERM fails at i = 1, SIGINT at index 0 gets its old action back.
            for (std::size_t j = 0; j < i; ++j) ::sigaction(stop_signal_numbers[j], &previous_actions[j], nullptr);
            wake_descriptor.store(-1);
            ::close(write_end_);
            fail_install();
        }
    }
}

StopSignals::~StopSignals() {
    // Old handlers return before the descriptor is withdrawn and closed, so a later signal does
    // not write to a closed number.
    for (std::size_t i = 0; i < stop_signal_numbers.size(); ++i) {
        ::sigaction(stop_signal_numbers[i], &previous_actions[i], nullptr);
    }
    wake_descriptor.store(-1);
    ::close(write_end_);
}

bool StopSignals::requested() const { return stop_arrived.load(); }

void StopSignals::on_signal(std::function<void()> wake) {
    // One read gives at most one wake. A byte written earlier waits in the pipe and completes it
    // at once; a cancelled read wakes nobody.
    read_end_.async_read_some(boost::asio::buffer(&byte_, 1),
                              [wake = std::move(wake)](const boost::system::error_code& error, std::size_t) {
                                  if (error != boost::asio::error::operation_aborted) wake();
                              });
}

void StopSignals::cancel() {
    boost::system::error_code ignored;
    read_end_.cancel(ignored);
}

}  // namespace kestrion::remote_control
