#pragma once
// A child process for tests, started with posix_spawn. Every descriptor the parent keeps is close-on-exec,
// so a child never holds another child's pipe open and readers see end of file when they should.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrion::testing {

// Environment of the current process with `changes` applied (a value replaces, never appends).
std::map<std::string, std::string> environment_with(const std::map<std::string, std::string>& changes,
                                                    const std::vector<std::string>& removed = {});

constexpr std::chrono::milliseconds kDrainTimeLimit{5000};

struct SpawnOptions {
    std::map<std::string, std::string> environment = {};  // the child's whole environment
    bool pipe_stdin = false;                         // otherwise stdin is /dev/null
    bool inherit_stderr = false;                     // otherwise stderr is captured
};

class Subprocess {
public:
    Subprocess(const std::vector<std::string>& argv, const SpawnOptions& options);
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;
    // Kills the child if it still runs and reaps it.
    ~Subprocess();

    pid_t pid() const { return pid_; }

    // The next line of stdout (or stderr) without its line feed; nothing at a time-out, or at the end
    // of output with no partial line left.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    std::optional<std::string> read_stderr_line(std::chrono::milliseconds timeout);

    void write_stdin(std::string_view text);
    void close_stdin();
    void send_signal(int signal_number);

    // Exit status once the child has ended: its exit code, or 128 + the signal that ended it.
    // Nothing when it is still running after `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout);

    // Waits up to `timeout` for output on stdout or stderr and keeps what arrives for the readers
    // above and the rest_of_ calls; false once both streams have ended.
    bool pump(std::chrono::milliseconds timeout);

    // Everything the child wrote that has not been returned as a line, read up to end of output or
    // for at most `limit` (a grandchild may still hold the pipe open). Call after wait().
    std::string rest_of_stdout(std::chrono::milliseconds limit = kDrainTimeLimit);
    std::string rest_of_stderr(std::chrono::milliseconds limit = kDrainTimeLimit);

private:
    struct Stream {
        int fd = -1;
        std::string buffer;
        bool ended = false;
    };
    std::optional<std::string> read_line_from(Stream& stream, std::chrono::milliseconds timeout);
    bool fill(Stream& stream, std::chrono::milliseconds timeout);
    std::string drain(Stream& stream, std::chrono::milliseconds limit);
    void kill_and_reap();

    pid_t pid_ = -1;
    std::optional<int> status_;
    int stdin_fd_ = -1;
    Stream stdout_;
    Stream stderr_;
};

}  // namespace kestrion::testing
