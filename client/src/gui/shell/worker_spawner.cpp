#include "gui/shell/worker_spawner.hpp"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include "gui/desktop/worker_log.hpp"
#include "gui/shell/child_end_wake.hpp"
#include "gui/shell/worker_output_relay.hpp"
#include "platform/inherited_descriptors.hpp"
#include "platform/process.hpp"
#include "platform/worker_notes.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {
namespace asio = boost::asio;
using platform::ChildProcess;
using platform::ExitStatus;
using platform::StdioMode;

namespace {

// Lines for a worker that does not read them yet (a sender in its handshake) wait here once the pipe
// itself is full; past this a worker counts as stuck.
constexpr std::size_t stdin_queue_limit = 16 * 1024;
// How long an exited worker's error report may take to come through its relay.
constexpr std::chrono::milliseconds error_report_wait{250};
// The executable this process runs, even once its path names another file or none; a child opens it
// as its own, which before the exec is still ours.
constexpr const char* running_executable_link = "/proc/self/exe";

// The child and what its waiting coroutine found; shared by the handle and that coroutine.
struct Watch {
    explicit Watch(ChildProcess process) : child(std::move(process)) {}
    ChildProcess child;
    std::optional<ExitStatus> status;
    std::exception_ptr failure;
    bool finished = false;
};

class WorkerHandle final : public ChildHandle {
public:
    WorkerHandle(std::shared_ptr<asio::io_context> io, std::shared_ptr<Watch> watch, int stdin_fd,
                 std::shared_ptr<WorkerOutputRelay> output)
        : io_(std::move(io)), watch_(std::move(watch)), stdin_fd_(stdin_fd), output_(std::move(output)) {}
    ~WorkerHandle() override { close_stdin(); }

    long id() const override { return static_cast<long>(watch_->child.id()); }

    void kill() override {
        if (watch_->finished) throw Error("the process has already been reaped");
        watch_->child.kill();
    }

    ExitStatus terminate(std::chrono::milliseconds grace) override {
        if (!watch_->finished) {
            // The worker's own children (a media pipeline) are in its group and are asked along with it.
            watch_->child.signal_terminate();
            if (auto status = wait_for(grace)) return *status;
            watch_->child.kill();
        }
        return wait();
    }

    ExitStatus wait() override {
        while (!watch_->finished) {
            io_->restart();
            io_->run_one();
        }
        return outcome();
    }

    std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit) override {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!watch_->finished && std::chrono::steady_clock::now() < deadline) {
            io_->restart();
            io_->run_one_until(deadline);
        }
        if (!watch_->finished) return std::nullopt;
        return outcome();
    }

    std::optional<ExitStatus> try_wait() override {
        io_->restart();
        io_->poll();
        if (!watch_->finished) return std::nullopt;
        return outcome();
    }

    bool write_stdin(std::string_view text) override {
        if (stdin_fd_ < 0 || !flush()) return false;
        if (queued_.size() + text.size() > stdin_queue_limit) return false;
        queued_.append(text);
        return flush();
    }

    void close_stdin() override {
        if (stdin_fd_ < 0) return;
        flush();
        ::close(stdin_fd_);
        stdin_fd_ = -1;
        queued_.clear();
    }

    std::optional<std::string> error_message() override { return output_->error_message(error_report_wait); }
    std::optional<audio::VoiceCallStatus> reported_status() override { return output_->reported_status(); }
    bool reported_stream_end() override { return output_->reported_stream_end(error_report_wait); }
    bool reported_stream_sending() override { return output_->reported_stream_sending(); }
    bool reported_direct_stream_flowing() override { return output_->reported_direct_stream_flowing(); }

private:
    ExitStatus outcome() const {
        if (watch_->failure) std::rethrow_exception(watch_->failure);
        return *watch_->status;
    }

    // Writes what the pipe takes now; false once the pipe is broken.
    bool flush() {
        while (!queued_.empty()) {
            const ssize_t written = ::write(stdin_fd_, queued_.data(), queued_.size());
            if (written > 0) {
                queued_.erase(0, static_cast<std::size_t>(written));
            } else if (written < 0 && errno == EINTR) {
                continue;
            } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return true;
            } else {
                return false;
            }
        }
        return true;
    }

    std::shared_ptr<asio::io_context> io_;
    std::shared_ptr<Watch> watch_;
    int stdin_fd_;
    std::string queued_;
    std::shared_ptr<WorkerOutputRelay> output_;
};

// The worker's output pipe: the worker writes both its output and its error to one end, the relay
// reads the other.
class OutputPipe {
public:
    OutputPipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw Error(std::string("pipe: ") + std::generic_category().message(errno));
        read_fd_ = ends[0];
        write_fd_ = ends[1];
    }
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;
    ~OutputPipe() {
        if (read_fd_ >= 0) ::close(read_fd_);
        if (write_fd_ >= 0) ::close(write_fd_);
    }
    int write_fd() const { return write_fd_; }
    // Our copy of the worker's end goes once the worker has its own, so the relay sees its end.
    int release_read_end_closing_write_end() {
        ::close(write_fd_);
        write_fd_ = -1;
        return std::exchange(read_fd_, -1);
    }

private:
    int read_fd_ = -1;
    int write_fd_ = -1;
};

// The worker log, opened for appending on the relay's thread after its header line (none: -1). A log
// that cannot be opened loses the worker's output, which is said on the standard error.
WorkerOutputRelay::OpenLog output_file_opener(const SpawnRequest& request) {
    return [path = request.output_file, started = request.output_started]() -> int {
        if (!path) return -1;
        try {
            if (started) open_debug_log(path->parent_path(), *started);
            return open_worker_log(*path, O_WRONLY | O_APPEND | O_CREAT).release();
        } catch (const std::exception& error) {
            fmt::print(stderr, "kestrion: a worker's output is not logged: {}\n", error.what());
            return -1;
        }
    };
}

// The worker's own descriptor for its notes (platform/worker_notes.hpp): a copy of its output's pipe,
// which the relay copies to the log with the rest. Each note is one write of less than the pipe's
// atomic size, so it never lands inside another.
platform::OpenFile notes_copy(int output) {
    const int copy = ::fcntl(output, F_DUPFD_CLOEXEC, platform::first_inherited_extra);
    if (copy < 0) throw Error(std::string("worker notes: ") + std::generic_category().message(errno));
    return platform::OpenFile(copy);
}

asio::awaitable<void> watch_exit(std::shared_ptr<Watch> watch) {
    try {
        watch->status = co_await watch->child.wait();
    } catch (...) {
        watch->failure = std::current_exception();
    }
    watch->finished = true;
}

}  // namespace

WorkerSpawner::WorkerSpawner(std::optional<std::filesystem::path> executable, std::function<void()> worker_ended)
    : program_(executable ? *executable : std::filesystem::path(running_executable_link)),
      argument_zero_(executable ? executable->string() : platform::current_executable().string()),
      worker_ended_(std::move(worker_ended)),
      io_(std::make_shared<asio::io_context>(1)) {}

WorkerSpawner::~WorkerSpawner() = default;

std::unique_ptr<ChildHandle> WorkerSpawner::spawn(const SpawnRequest& request) {
    platform::ChildOptions options;
    options.argument_zero = argument_zero_.c_str();
    options.stdin_mode = request.stdin_mode == SpawnRequest::Stdin::pipe ? StdioMode::pipe : StdioMode::null;
    // Output and error go through the relay, to the worker log when there is one; so do the worker's
    // notes, on a descriptor of their own.
    OutputPipe output;
    options.stdout_mode = StdioMode::output_file;
    options.stderr_mode = StdioMode::output_file;
    options.output_fd = output.write_fd();
    std::vector<std::pair<std::string, std::string>> environment;
    if (request.added_environment) environment.push_back(*request.added_environment);
    const platform::OpenFile notes = request.output_file ? notes_copy(output.write_fd()) : platform::OpenFile(-1);
    if (notes.get() >= 0) {
        options.kept_fd = notes.get();
        environment.emplace_back(platform::worker_notes_variable, std::to_string(notes.get()));
    }
    options.added_environment = &environment;
    // The owner decides when a worker ends; dropping its handle must not kill it.
    options.kill_on_drop = false;

    auto watch = std::make_shared<Watch>(ChildProcess::spawn(io_->get_executor(), program_.string(),
                                                             request.arguments, options));
    int stdin_fd = -1;
    if (auto pipe = watch->child.take_stdin()) {
        stdin_fd = pipe->release();
        // A worker that stops reading must never hold up the UI thread.
        ::fcntl(stdin_fd, F_SETFL, ::fcntl(stdin_fd, F_GETFL) | O_NONBLOCK);
    }
    asio::co_spawn(*io_, watch_exit(watch), asio::detached);
    // Reaped only by the io_context this thread drives, so the worker is still ours to watch.
    if (worker_ended_) wake_when_ended(static_cast<pid_t>(watch->child.id()), worker_ended_);
    auto relay = WorkerOutputRelay::start(output.release_read_end_closing_write_end(), output_file_opener(request));
    return std::make_unique<WorkerHandle>(io_, std::move(watch), stdin_fd, std::move(relay));
}

}  // namespace kestrion::gui
