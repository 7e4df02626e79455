#include "gui/shell/worker_spawner.hpp"

#include <cerrno>
#include <exception>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/process.hpp"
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
    WorkerHandle(std::shared_ptr<asio::io_context> io, std::shared_ptr<Watch> watch, int stdin_fd)
        : io_(std::move(io)), watch_(std::move(watch)), stdin_fd_(stdin_fd) {}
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
};

// The worker log opened for appending, one open file for the worker's output and error.
class OutputFile {
public:
    explicit OutputFile(const std::optional<std::filesystem::path>& path) {
        if (!path) return;
        fd_ = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) throw Error(path->string() + ": " + std::generic_category().message(errno));
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

asio::awaitable<void> watch_exit(std::shared_ptr<Watch> watch) {
    try {
        watch->status = co_await watch->child.wait();
    } catch (...) {
        watch->failure = std::current_exception();
    }
    watch->finished = true;
}

}  // namespace

WorkerSpawner::WorkerSpawner(std::optional<std::filesystem::path> executable)
    : executable_(std::move(executable)), io_(std::make_shared<asio::io_context>(1)) {}

WorkerSpawner::~WorkerSpawner() = default;

std::unique_ptr<ChildHandle> WorkerSpawner::spawn(const SpawnRequest& request) {
    const std::filesystem::path program = executable_ ? *executable_ : platform::current_executable();
    platform::ChildOptions options;
    options.stdin_mode = request.stdin_mode == SpawnRequest::Stdin::pipe ? StdioMode::pipe : StdioMode::null;
    options.stdout_mode = request.output_file ? StdioMode::output_file : StdioMode::null;
    options.stderr_mode = options.stdout_mode;
    OutputFile log(request.output_file);
    options.output_fd = log.fd();
    std::vector<std::pair<std::string, std::string>> environment;
    if (request.added_environment) environment.push_back(*request.added_environment);
    options.added_environment = &environment;
    // The owner decides when a worker ends; dropping its handle must not kill it.
    options.kill_on_drop = false;

    auto watch = std::make_shared<Watch>(ChildProcess::spawn(io_->get_executor(), program.string(),
                                                             request.arguments, options));
    int stdin_fd = -1;
    if (auto pipe = watch->child.take_stdin()) {
        stdin_fd = pipe->release();
        // A worker that stops reading must never hold up the UI thread.
        ::fcntl(stdin_fd, F_SETFL, ::fcntl(stdin_fd, F_GETFL) | O_NONBLOCK);
    }
    asio::co_spawn(*io_, watch_exit(watch), asio::detached);
    return std::make_unique<WorkerHandle>(io_, std::move(watch), stdin_fd);
}

}  // namespace kestrion::gui
