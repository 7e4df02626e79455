#include "platform/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include <fcntl.h>
// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "platform/child_start.hpp"
#include "platform/inherited_descriptors.hpp"
#include "protocol/core/error.hpp"

extern char** environ;

namespace kestrion::platform {
namespace asio = boost::asio;

struct ChildProcess::State {
    explicit State(const asio::any_io_executor& executor) : pidfd(executor) {}

    pid_t pid = -1;
    asio::posix::stream_descriptor pidfd;   // readable once the child has ended
    bool reaped = false;
    bool kill_on_drop = true;
    std::optional<asio::posix::stream_descriptor> stdout_pipe;
    std::optional<asio::posix::stream_descriptor> stdin_pipe;
};

namespace {

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor read_end;
    Descriptor write_end;
};

// Close-on-exec on both ends: a child we start later must never hold this pipe open, or its reader would
// never see end of file.
Pipe make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw_os_error(errno);
    return Pipe{Descriptor(fds[0]), Descriptor(fds[1])};
}

// How the child's standard streams are set up: descriptors of ours that it takes over, in order.
class SpawnSetup {
public:
    void open_null(int target, int flags) {
        const int fd = ::open("/dev/null", flags | O_CLOEXEC);
        if (fd < 0) throw_os_error(errno);
        opened_.emplace_back(fd);
        use(fd, target);
    }
    void use(int fd, int target) { redirections_.emplace_back(fd, target); }

    const std::vector<std::pair<int, int>>& redirections() const { return redirections_; }

private:
    std::vector<Descriptor> opened_;
    std::vector<std::pair<int, int>> redirections_;
};

// Sets up one standard stream of the child; for a pipe, returns our end.
std::optional<Descriptor> arrange_stream(SpawnSetup& setup, StdioMode mode, int target,
                                         std::vector<Descriptor>& child_ends, int output_fd) {
    switch (mode) {
    case StdioMode::inherit:
        return std::nullopt;
    case StdioMode::output_file:
        setup.use(output_fd, target);
        return std::nullopt;
    case StdioMode::null:
        setup.open_null(target, target == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        return std::nullopt;
    case StdioMode::pipe: {
        Pipe pipe = make_pipe();
        const bool child_reads = target == STDIN_FILENO;
        Descriptor& child_end = child_reads ? pipe.read_end : pipe.write_end;
        setup.use(child_end.get(), target);
        child_ends.push_back(std::move(child_end));
        return std::move(child_reads ? pipe.write_end : pipe.read_end);
    }
    }
    return std::nullopt;
}

// Signals the child and the process group it leads, which also holds what it started in turn. Both ids
// stay ours until the child is reaped: a zombie keeps them. The group is best effort (the child may have
// left it); the result is the error number of signalling the child itself, 0 when it was sent.
int signal_child(ChildProcess::State& state, int signal_number) noexcept {
    ::kill(-state.pid, signal_number);
    if (::pidfd_send_signal(state.pidfd.native_handle(), signal_number, nullptr, 0) != 0) return errno;
    return 0;
}

// This process's environment with the added variables replacing any of the same name.
std::vector<std::string> child_environment(const ChildOptions& options) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        if (options.added_environment != nullptr) {
            for (const auto& added : *options.added_environment) replaced = replaced || added.first == name;
        }
        if (!replaced) entries.emplace_back(text);
    }
    if (options.added_environment != nullptr) {
        for (const auto& [name, value] : *options.added_environment) entries.push_back(name + "=" + value);
    }
    return entries;
}

// Best effort: the handle is going away and nobody can be told about a failure.
void kill_and_reap(ChildProcess::State& state) noexcept {
    const int failure = signal_child(state, SIGKILL);
    if (failure != 0 && failure != ESRCH) return;
    int status = 0;
    while (::waitpid(state.pid, &status, 0) < 0 && errno == EINTR) {
    }
    state.reaped = true;
}

}  // namespace

std::optional<int> ExitStatus::code() const {
    if (!WIFEXITED(wait_status_)) return std::nullopt;
    return WEXITSTATUS(wait_status_);
}

std::optional<int> ExitStatus::signal() const {
    if (!WIFSIGNALED(wait_status_)) return std::nullopt;
    return WTERMSIG(wait_status_);
}

std::string ExitStatus::describe() const {
    if (const auto exit_code = code()) return fmt::format("exit code: {}", *exit_code);
    if (const auto number = signal()) {
        const char* name = ::sigabbrev_np(*number);
        std::string text = name ? fmt::format("signal: {} (SIG{})", *number, name) : fmt::format("signal: {}", *number);
        if (WCOREDUMP(wait_status_)) text += " (core dumped)";
        return text;
    }
    return fmt::format("wait status: {:#x}", static_cast<unsigned>(wait_status_));
}

ChildProcess ChildProcess::spawn(const asio::any_io_executor& executor, const std::string& program,
                                 const std::vector<std::string>& arguments, const ChildOptions& options) {
    StartPlan plan{program, {options.argument_zero ? std::string(options.argument_zero) : program},
                   child_environment(options), {}};
    plan.arguments.insert(plan.arguments.end(), arguments.begin(), arguments.end());

    SpawnSetup setup;
    std::vector<Descriptor> child_ends;
    auto stdin_end = arrange_stream(setup, options.stdin_mode, STDIN_FILENO, child_ends, options.output_fd);
    auto stdout_end = arrange_stream(setup, options.stdout_mode, STDOUT_FILENO, child_ends, options.output_fd);
    arrange_stream(setup, options.stderr_mode, STDERR_FILENO, child_ends, options.output_fd);
    plan.redirections = setup.redirections();
    if (options.kept_fd >= 0 && options.kept_fd < first_inherited_extra) throw_os_error(EBADF);
    plan.kept_descriptor = options.kept_fd;

    auto state = std::make_shared<State>(executor);
    state->kill_on_drop = options.kill_on_drop;
    state->pid = start_child(plan);
    child_ends.clear();

    // The child stays a zombie until we reap it, so its pid cannot be reused before the pidfd is open.
    const int pidfd = ::pidfd_open(state->pid, 0);
    if (pidfd < 0) {
        const int error_number = errno;
        ::kill(state->pid, SIGKILL);
        int status = 0;
        ::waitpid(state->pid, &status, 0);
        throw_os_error(error_number);
    }
    state->pidfd.assign(pidfd);
    if (stdout_end) state->stdout_pipe.emplace(executor, stdout_end->release());
    if (stdin_end) state->stdin_pipe.emplace(executor, stdin_end->release());
    return ChildProcess(std::move(state));
}

ChildProcess::ChildProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() noexcept {
    if (!state_) return;
    if (state_->kill_on_drop && !state_->reaped) kill_and_reap(*state_);
    boost::system::error_code ignored;
    state_->pidfd.close(ignored);
    state_.reset();
}

pid_t ChildProcess::id() const { return state_->pid; }

std::optional<asio::posix::stream_descriptor> ChildProcess::take_stdout() {
    return std::exchange(state_->stdout_pipe, std::nullopt);
}

std::optional<asio::posix::stream_descriptor> ChildProcess::take_stdin() {
    return std::exchange(state_->stdin_pipe, std::nullopt);
}

void ChildProcess::kill() {
    if (state_->reaped) throw Error("the process has already been reaped");
    if (const int failure = signal_child(*state_, SIGKILL)) throw_os_error(failure);
}

void ChildProcess::signal_terminate() {
    if (state_->reaped) throw Error("the process has already been reaped");
    if (const int failure = signal_child(*state_, SIGTERM)) throw_os_error(failure);
}

asio::awaitable<ExitStatus> ChildProcess::terminate(std::chrono::milliseconds grace) {
    const std::shared_ptr<State> state = state_;
    signal_terminate();
    // The timer acts only while the child is unreaped: its handler may already be queued when the wait wins.
    asio::steady_timer limit(state->pidfd.get_executor(), grace);
    limit.async_wait([state](const boost::system::error_code& error) {
        if (!error && !state->reaped) signal_child(*state, SIGKILL);
    });
    const ExitStatus status = co_await wait();
    limit.cancel();
    co_return status;
}

asio::awaitable<ExitStatus> ChildProcess::wait() {
    // Held by this frame: the handle may be dropped while the wait is suspended.
    const std::shared_ptr<State> state = state_;
    if (state->reaped) throw Error("the process has already been reaped");
    try {
        co_await state->pidfd.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable);
    } catch (...) {
        throw_with_context("cannot wait for the process");
    }
    if (state->reaped) throw Error("the process has already been reaped");
    int status = 0;
    pid_t result = 0;
    do {
        result = ::waitpid(state->pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    if (result < 0) throw_os_error(errno);
    state->reaped = true;
    co_return ExitStatus(status);
}

void ChildProcess::cancel_wait() {
    boost::system::error_code ignored;
    state_->pidfd.cancel(ignored);
}

}  // namespace kestrion::platform
