/*
 * A detached thread in run() reads the worker's output chunk by chunk, writes each chunk to the
 * log and feeds it to error_ and status_. The mutex guards those two and ended_, which the query
 * methods read from other threads. Queries about the output so far only take the lock, whereas
 * error_message and reported_stream_end first wait for ended_, and at their limit answer from what
 * has arrived.
 */
#include "gui/shell/worker_output_relay.hpp"

#include <cerrno>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace kestrion::gui {
namespace {

constexpr std::size_t read_size = 16 * 1024;

// A log that cannot be written loses the output; the worker goes on.
void append_all(int fd, std::string_view text) {
    while (fd >= 0 && !text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        // A write may take only part of the text; the rest goes out on the next round.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

std::shared_ptr<WorkerOutputRelay> WorkerOutputRelay::start(int output_fd, OpenLog open_log) {
    auto relay = std::make_shared<WorkerOutputRelay>();
    // The thread's own copy of relay keeps the object alive until run() returns, even if the
    // caller drops its copy.
    std::thread([relay, output_fd, open_log = std::move(open_log)] { relay->run(output_fd, open_log); }).detach();
    return relay;
}

void WorkerOutputRelay::run(int output_fd, const OpenLog& open_log) {
    // Until it is open the output waits in the pipe.
    const int log_fd = open_log ? open_log() : -1;
    char buffer[read_size];
    for (;;) {
        const ssize_t got = ::read(output_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // Zero means that every holder of the pipe's write end has closed it; a read error ends
        // the loop too.
        if (got <= 0) break;
        const std::string_view chunk(buffer, static_cast<std::size_t>(got));
        // Done before the lock is taken, so a slow log does not hold up the queries.
        append_all(log_fd, chunk);
        const std::lock_guard lock(mutex_);
        error_.feed(chunk);
        status_.feed(chunk);
    }
    ::close(output_fd);
    if (log_fd >= 0) ::close(log_fd);
    const std::lock_guard lock(mutex_);
    // Set under the lock, so a waiter cannot check it and then miss the wake.
    ended_ = true;
    ended_signal_.notify_all();
}

std::optional<std::string> WorkerOutputRelay::error_message(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    ended_signal_.wait_for(lock, limit, [this] { return ended_; });
    return error_.message();
}

std::optional<audio::VoiceCallStatus> WorkerOutputRelay::reported_status() {
    const std::lock_guard lock(mutex_);
    return status_.last();
}

bool WorkerOutputRelay::reported_stream_end(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    ended_signal_.wait_for(lock, limit, [this] { return ended_; });
    return status_.stream_ended();
}

bool WorkerOutputRelay::reported_stream_sending() {
    const std::lock_guard lock(mutex_);
    return status_.stream_sending();
}

bool WorkerOutputRelay::reported_direct_stream_flowing() {
    const std::lock_guard lock(mutex_);
    return status_.direct_stream_flowing();
}

}  // namespace kestrion::gui

