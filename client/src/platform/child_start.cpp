#include "platform/child_start.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/inherited_descriptors.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::platform {
namespace {

// What execvp searches when PATH is not set (glibc's confstr(_CS_PATH)).
constexpr std::string_view default_search_path = "/bin:/usr/bin";
// The status of a child that could not run its program; the parent learns the reason from the pipe.
constexpr int start_failure_status = 127;

bool is_executable_file(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The file execvp would run, found before the fork (the search allocates).
std::string find_program(const std::string& program) {
    if (program.empty()) throw_os_error(ENOENT);
    if (program.find('/') != std::string::npos) return program;
    const char* variable = std::getenv("PATH");
    const std::string_view search = variable != nullptr ? std::string_view(variable) : default_search_path;
    for (std::size_t start = 0; start <= search.size();) {
        const std::size_t end = std::min(search.find(':', start), search.size());
        const std::string_view folder = search.substr(start, end - start);
        std::string candidate = folder.empty() ? program : std::string(folder) + "/" + program;
        if (is_executable_file(candidate)) return candidate;
        start = end + 1;
    }
    throw_os_error(ENOENT);
}

std::vector<char*> pointers_to(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (auto& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

struct ChildSteps {
    const char* path;
    char* const* argv;
    char* const* envp;
    const std::vector<std::pair<int, int>>* redirections;
    pid_t parent;
    int report_fd;   // close-on-exec: end of file there tells the parent the program runs
    int descriptor_bound;
    int kept_descriptor;
};

[[noreturn]] void fail_in_child(int report_fd, int error_number) noexcept {
    (void)::write(report_fd, &error_number, sizeof error_number);
    ::_exit(start_failure_status);
}

// Runs in the forked child: async-signal-safe calls only.
[[noreturn]] void become_program(const ChildSteps& steps) noexcept {
    // The signal first, the check second: a parent that dies after the check still sends it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_in_child(steps.report_fd, errno);
    if (::getppid() != steps.parent) ::_exit(start_failure_status);
    if (::setpgid(0, 0) != 0) fail_in_child(steps.report_fd, errno);
    for (const auto& [from, to] : *steps.redirections) {
        // dup2 onto itself would leave close-on-exec set.
        const int result = from == to ? ::fcntl(from, F_SETFD, 0) : ::dup2(from, to);
        if (result < 0) fail_in_child(steps.report_fd, errno);
    }
    // The program gets its three streams: no socket, pipe or file of ours, whoever opened it, but the
    // one it was meant to keep.
    close_extra_descriptors_on_exec(steps.descriptor_bound);
    if (steps.kept_descriptor >= 0 && ::fcntl(steps.kept_descriptor, F_SETFD, 0) != 0) {
        fail_in_child(steps.report_fd, errno);
    }
    // Our handlers and ignored signals (SIGPIPE) are not the program's: it starts as from a shell.
    struct sigaction defaults{};
    defaults.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) {
        if (number != SIGKILL && number != SIGSTOP) ::sigaction(number, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(steps.path, steps.argv, steps.envp);
    fail_in_child(steps.report_fd, errno);
}

// Blocks every signal of this thread while it lives: a handler of ours must never run in the child
// between fork and exec (it would act on the parent's descriptors).
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous_);
    }
    ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// The child's report: nothing once the program runs, else the error number of the step that failed.
int read_report(int fd) {
    int error_number = 0;
    ssize_t got = 0;
    do {
        got = ::read(fd, &error_number, sizeof error_number);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return 0;
    return got == static_cast<ssize_t>(sizeof error_number) ? error_number : EIO;
}

}  // namespace

pid_t start_child(const StartPlan& plan) {
    const std::string path = find_program(plan.program);
    std::vector<std::string> arguments = plan.arguments;
    std::vector<std::string> environment = plan.environment;
    const std::vector<char*> argv = pointers_to(arguments);
    const std::vector<char*> envp = pointers_to(environment);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw_os_error(errno);
    const ChildSteps steps{path.c_str(), argv.data(), envp.data(), &plan.redirections,
                           ::getpid(),   report[1],   descriptor_bound(), plan.kept_descriptor};
    pid_t pid = -1;
    int fork_error = 0;
    {
        const SignalsBlocked blocked;
        pid = ::fork();
        if (pid == 0) become_program(steps);
        fork_error = errno;
    }
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        throw_os_error(fork_error);
    }
    const int failure = read_report(report[0]);
    ::close(report[0]);
    if (failure != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw_os_error(failure);
    }
    return pid;
}

void throw_os_error(int error_number) { throw Error(std::generic_category().message(error_number)); }

}  // namespace kestrion::platform
