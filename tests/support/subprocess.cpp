/*
 * Spawns a child with its standard streams redirected, then collects its output through two
 * buffered streams. The constructor makes the pipes and starts the process; afterwards `fill` is
 * what moves bytes from a pipe into a stream's buffer, and `read_line_from`, `pump` and `drain`
 * are built on it, so text gathered by one is available to the others. `status_` stays empty until
 * the child is reaped, and it guards against waiting for or signalling a pid that is already gone.
 * Failed system calls surface as `std::runtime_error`.
 */
#include "support/subprocess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace kestrion::testing {
namespace {

constexpr std::chrono::milliseconds kReapPollInterval{5};
// Upper bound of one read; longer output takes several `fill` calls.
constexpr std::size_t kReadChunkBytes = 65536;

// Takes the error number as an argument because posix_spawn returns its error instead of setting
// errno.
[[noreturn]] void fail(const std::string& what, int error_number) {
    throw std::runtime_error(what + ": " + std::strerror(error_number));
}

// An end of -1 means there is no descriptor, which `close_fd` skips, so unused pipes need no
// special case.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
};

Pipe make_pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        fail("pipe2", errno);
    }
    return {fds[0], fds[1]};
}

// Resets the variable to -1, so a second call cannot close a descriptor number that has since been
// reused.
void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Turns a raw waitpid status into the shell's convention: exit code 3 gives 3, death by SIGKILL
// (9) gives 128 + 9 = 137.
int decode_status(int raw) {
    if (WIFEXITED(raw)) {
        return WEXITSTATUS(raw);
    }
    if (WIFSIGNALED(raw)) {
        return 128 + WTERMSIG(raw);
    }
    return -1;
}

// Ties the spawn actions to a scope, so they are destroyed on exceptions too. Copying is disabled
// because two owners would destroy the same object.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

std::map<std::string, std::string> environment_with(const std::map<std::string, std::string>& changes,
                                                    const std::vector<std::string>& removed) {
    std::map<std::string, std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals != std::string_view::npos) {
            result.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
        }
    }
    // Removal comes before the changes, so a name in both lists ends up with the value from
    // `changes`.
    for (const auto& name : removed) {
        result.erase(name);
    }
    for (const auto& [name, value] : changes) {
        result[name] = value;
    }
    return result;
}

Subprocess::Subprocess(const std::vector<std::string>& argv, const SpawnOptions& options) {
    if (argv.empty()) {
        throw std::invalid_argument("Subprocess needs a program");
    }
    Pipe out = make_pipe();
    Pipe err = options.inherit_stderr ? Pipe{} : make_pipe();
    Pipe in = options.pipe_stdin ? make_pipe() : Pipe{};

    FileActions actions;
    if (options.pipe_stdin) {
        // The pipe ends are close-on-exec, but the copy made by dup2 is not, so the child keeps
        // just the standard descriptor.
        posix_spawn_file_actions_adddup2(actions.get(), in.read_end, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(actions.get(), out.write_end, STDOUT_FILENO);
    if (!options.inherit_stderr) {
        posix_spawn_file_actions_adddup2(actions.get(), err.write_end, STDERR_FILENO);
    }

    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> env_texts;
    for (const auto& [name, value] : options.environment) {
        env_texts.push_back(name + "=" + value);
    }
    std::vector<char*> env;
    // Pointers are taken once `env_texts` is complete; growing that vector could move the strings
    // and leave earlier pointers dangling.
    for (auto& text : env_texts) {
        env.push_back(text.data());
    }
    env.push_back(nullptr);

    // The child starts with default signal dispositions even if the test ignores SIGPIPE or blocks signals.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The signal set and the mask take effect only when their flags are set here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    int result = posix_spawnp(&pid_, args[0], actions.get(), &attributes, args.data(), env.data());
    posix_spawnattr_destroy(&attributes);
    // The parent must drop the child's ends: with its own copy of a write end open, it would never
    // see end of file on that pipe.
    close_fd(out.write_end);
    close_fd(err.write_end);
    close_fd(in.read_end);
    if (result != 0) {
        // The destructor does not run when a constructor throws, so the remaining ends are closed
        // by hand.
        close_fd(out.read_end);
        close_fd(err.read_end);
        close_fd(in.write_end);
        fail("cannot start " + argv[0], result);
    }
    stdout_.fd = out.read_end;
    stderr_.fd = err.read_end;
    // An inherited stderr counts as already ended, so the readers and `pump` do not wait for it.
    stderr_.ended = options.inherit_stderr;
    stdin_fd_ = in.write_end;
}

Subprocess::~Subprocess() {
    close_fd(stdin_fd_);
    kill_and_reap();
    close_fd(stdout_.fd);
    close_fd(stderr_.fd);
}

// Does nothing once a status is recorded. Otherwise the wait blocks, which is short because
// SIGKILL cannot be caught, and is repeated if a signal interrupts it.
void Subprocess::kill_and_reap() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
        status_ = decode_status(raw);
    }
}

// Does at most one poll and one read. True means the caller may try again, even if an interruption
// brought no data; false means a time-out or end of file, told apart by `stream.ended`.
bool Subprocess::fill(Stream& stream, std::chrono::milliseconds timeout) {
    if (stream.ended || stream.fd < 0) {
        return false;
    }
    pollfd entry{stream.fd, POLLIN, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    if (ready < 0) {
        if (errno == EINTR) {
            return true;
        }
        fail("poll", errno);
    }
    if (ready == 0) {
        return false;
    }
    char chunk[kReadChunkBytes];
    ssize_t count = ::read(stream.fd, chunk, sizeof chunk);
    if (count < 0) {
        if (errno == EINTR || errno == EAGAIN) {
            return true;
        }
        fail("read", errno);
    }
    if (count == 0) {
        stream.ended = true;
        return false;
    }
    stream.buffer.append(chunk, static_cast<std::size_t>(count));
    return true;
}

// Serves from the buffer before touching the pipe. For "ab\ncd" followed by end of file, it
// returns "ab", then "cd", then nothing. At a time-out a partial line stays buffered for the next
// call.
std::optional<std::string> Subprocess::read_line_from(Stream& stream, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        auto newline = stream.buffer.find('\n');
        if (newline != std::string::npos) {
            std::string line = stream.buffer.substr(0, newline);
            stream.buffer.erase(0, newline + 1);
            return line;
        }
        auto now = std::chrono::steady_clock::now();
        if (stream.ended || now >= deadline) {
            if (stream.ended && !stream.buffer.empty()) {
                return std::exchange(stream.buffer, {});
            }
            return std::nullopt;
        }
        // The cast rounds down, so 0.4 ms left would become a poll of 0 and a busy loop; the extra
        // millisecond makes it sleep.
        fill(stream, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                         std::chrono::milliseconds(1));
    }
}

std::optional<std::string> Subprocess::read_line(std::chrono::milliseconds timeout) {
    return read_line_from(stdout_, timeout);
}

std::optional<std::string> Subprocess::read_stderr_line(std::chrono::milliseconds timeout) {
    return read_line_from(stderr_, timeout);
}

void Subprocess::write_stdin(std::string_view text) {
    if (stdin_fd_ < 0) {
        throw std::logic_error("Subprocess has no stdin pipe");
    }
    // A write may accept just part of the text, so the loop continues with what is left.
    while (!text.empty()) {
        ssize_t written = ::write(stdin_fd_, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("write to child", errno);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void Subprocess::close_stdin() { close_fd(stdin_fd_); }

void Subprocess::send_signal(int signal_number) {
    if (pid_ > 0 && !status_ && ::kill(pid_, signal_number) != 0) {
        fail("kill", errno);
    }
}

// Checks the child at least once, so a timeout of zero is a plain "has it ended?" query. The
// status is kept, and later calls return it without another waitpid, which would fail for a reaped
// child.
std::optional<int> Subprocess::wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int raw = 0;
        pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            status_ = decode_status(raw);
            break;
        }
        if (done < 0 && errno != EINTR) {
            fail("waitpid", errno);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kReapPollInterval);
    }
    return status_;
}

// Polls both pipes together, so a quiet stream does not delay the other. True means a stream was
// still open at the start of the call, not that data came.
bool Subprocess::pump(std::chrono::milliseconds timeout) {
    std::vector<pollfd> entries;
    std::vector<Stream*> streams;
    for (Stream* stream : {&stdout_, &stderr_}) {
        if (!stream->ended && stream->fd >= 0) {
            entries.push_back({stream->fd, POLLIN, 0});
            streams.push_back(stream);
        }
    }
    if (entries.empty()) {
        return false;
    }
    int ready = ::poll(entries.data(), entries.size(), static_cast<int>(timeout.count()));
    if (ready < 0 && errno != EINTR) {
        fail("poll", errno);
    }
    // `streams[i]` belongs to `entries[i]`. After an interrupted poll `ready` is negative and the
    // loop is skipped.
    for (std::size_t i = 0; ready > 0 && i < entries.size(); ++i) {
        if (entries[i].revents != 0) {
            fill(*streams[i], std::chrono::milliseconds(0));
        }
    }
    return true;
}

// Reaching the limit is not an error: what has arrived so far is returned, and the buffer is left
// empty.
std::string Subprocess::drain(Stream& stream, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!stream.ended && stream.fd >= 0) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            break;
        }
        fill(stream, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    }
    return std::exchange(stream.buffer, {});
}

std::string Subprocess::rest_of_stdout(std::chrono::milliseconds limit) { return drain(stdout_, limit); }

std::string Subprocess::rest_of_stderr(std::chrono::milliseconds limit) { return drain(stderr_, limit); }

}  // namespace kestrion::testing
