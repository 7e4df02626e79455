#include "gui/shell/xdg_link_opener.hpp"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gui/shell/spawn_program.hpp"

namespace kestrion::gui {
namespace {

// Only the first line is shown; the rest is read and dropped, so the opener never blocks on it.
constexpr std::size_t longest_reason = 200;

// The first line of what the opener wrote on its error output, read to its end.
std::string first_error_line(int fd) {
    std::string line;
    bool line_ended = false;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (const char byte : std::string_view(buffer, static_cast<std::size_t>(got))) {
            if (line_ended || (byte == '\n' && !line.empty())) {
                line_ended = true;
            } else if (byte != '\n' && byte != '\r' && line.size() < longest_reason) {
                line += byte;
            }
        }
    }
    ::close(fd);
    return line;
}

std::string exit_text(const std::string& program, int status) {
    if (WIFSIGNALED(status)) return program + " ended on signal " + std::to_string(WTERMSIG(status));
    return program + " failed with exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

XdgLinkOpener::XdgLinkOpener(std::string program, std::function<void()> wake)
    : program_(std::move(program)), wake_(std::move(wake)) {}

void XdgLinkOpener::open(const std::string& url) {
    // Links come from other people's messages: only web addresses reach the browser, and never as an
    // option of the opener.
    if (!url.starts_with("https://") && !url.starts_with("http://")) return;

    int error_pipe[2];
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) return;
    int failure = 0;
    HelperStreams streams;
    streams.error = error_pipe[1];
    const auto child = spawn_program(program_, {url}, streams, &failure);
    ::close(error_pipe[1]);
    if (!child) {
        ::close(error_pipe[0]);
        const std::lock_guard lock(failures_->mutex);
        failures_->latest = failure == ENOENT ? program_ + " is not installed"
                                              : program_ + " cannot be started: " + std::strerror(failure);
        return;
    }
    // xdg-open may stay until the browser it started ends; its waiter must not hold up the frame.
    std::thread([child = *child, output = error_pipe[0], program = program_, failures = failures_, wake = wake_] {
        const std::string reason = first_error_line(output);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        {
            const std::lock_guard lock(failures->mutex);
            failures->latest = reason.empty() ? exit_text(program, status) : reason;
        }
        if (wake) wake();
    }).detach();
}

std::optional<std::string> XdgLinkOpener::take_failure() {
    const std::lock_guard lock(failures_->mutex);
    return std::exchange(failures_->latest, std::nullopt);
}

}  // namespace kestrion::gui
