#pragma once
// A child process for coroutines: its standard streams inherited, on the null device or piped to us, its
// end awaited without blocking a thread (through a pidfd). It never outlives us: it is killed when the
// thread that started it ends (start children from the main thread or the loop's thread only), and it
// leads a process group of its own, which every stop signals along with it (child_start.hpp). The
// update hand-off, which must outlive us, is started apart (process.hpp).
//
//     auto child = ChildProcess::spawn(executor, "ffmpeg", arguments, {.stdout_mode = StdioMode::pipe});
//     auto output = *child.take_stdout();
//     ... co_await output.async_read_some(...) ...
//     const ExitStatus status = co_await child.wait();

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace kestrion::platform {

// `output_file` is for standard output and error only: both get ChildOptions::output_fd.
enum class StdioMode { inherit, null, pipe, output_file };

struct ChildOptions {
    StdioMode stdin_mode = StdioMode::inherit;
    StdioMode stdout_mode = StdioMode::inherit;
    StdioMode stderr_mode = StdioMode::inherit;
    // Dropping the handle of a running child kills it (SIGKILL) and reaps it.
    bool kill_on_drop = true;
    // The open file (the caller's, kept open by it) that output and error given StdioMode::output_file
    // share, so their writes stay in the order they were made.
    int output_fd = -1;
    // Variables set in the child's environment on top of (or in place of) this process's own. The
    // options stay trivially destructible: GCC 12 destroys some temporaries of coroutine frames twice.
    const std::vector<std::pair<std::string, std::string>>* added_environment = nullptr;
    // What the child sees as argv[0] when that is not the program: a program named by a /proc/self
    // link still shows its installed path.
    const char* argument_zero = nullptr;
    // A descriptor of ours, 3 or above, that the child keeps under its number (the caller's, kept open
    // by it); every other one beyond the standard streams is closed as the program starts.
    int kept_fd = -1;
};

// How a child ended, from its wait status.
class ExitStatus {
public:
    explicit ExitStatus(int wait_status) : wait_status_(wait_status) {}

    bool success() const { return code() == 0; }
    std::optional<int> code() const;     // when it exited
    std::optional<int> signal() const;   // when a signal ended it
    // "exit code: 1", or "signal: 9 (SIGKILL)", with " (core dumped)" when it left a core.
    std::string describe() const;

private:
    int wait_status_;
};

class ChildProcess {
public:
    // Starts `program` (looked up on PATH when it holds no slash) with `arguments` after argv[0] and this
    // process's environment with `options.added_environment`. Every signal is reset to its default in
    // the child, so it behaves as when started from a shell. Throws Error with the operating system's message (for example "No such file
    // or directory") when the program cannot be started. Being in a group of its own, the child gets no
    // terminal signals: a stop comes from us. Give it no terminal on its standard input, or a read of
    // it stops the child (SIGTTIN).
    static ChildProcess spawn(const boost::asio::any_io_executor& executor, const std::string& program,
                              const std::vector<std::string>& arguments, const ChildOptions& options);

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ~ChildProcess();

    pid_t id() const;

    // The pipes asked for with StdioMode::pipe, each handed out once (nothing otherwise).
    std::optional<boost::asio::posix::stream_descriptor> take_stdout();
    std::optional<boost::asio::posix::stream_descriptor> take_stdin();

    // Asks the system to kill the child and its group (SIGKILL). Throws Error when it has already been
    // reaped by `wait` or the signal cannot be sent; a child that has exited but is not yet reaped
    // accepts it.
    void kill();
    // Asks the child and its group to end (SIGTERM), as `kill` does; they may take their time.
    void signal_terminate();
    // Asks the child and its group to end, waits at most `grace` for it, then kills them, and reaps the
    // child: how it ended. Throws as `kill` and `wait` do; nothing else may wait meanwhile.
    boost::asio::awaitable<ExitStatus> terminate(std::chrono::milliseconds grace);

    // Completes once the child has ended, and reaps it. Throws Error when it was reaped already or the
    // wait fails. Dropping the handle while a wait is pending ends that wait with an error.
    boost::asio::awaitable<ExitStatus> wait();
    // Ends a pending `wait` early with an error; the child is left as it is.
    void cancel_wait();

    struct State;

private:
    explicit ChildProcess(std::shared_ptr<State> state);
    void release() noexcept;
    // Shared with a pending `wait`, which may resume after the handle has gone.
    std::shared_ptr<State> state_;
};

}  // namespace kestrion::platform
