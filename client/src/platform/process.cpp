#include "platform/process.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/inherited_descriptors.hpp"

extern char** environ;

namespace kestrion::platform {

std::filesystem::path current_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw std::system_error(error, "cannot locate the running executable");
    return path;
}

long current_process_id() { return static_cast<long>(getpid()); }

void spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string program_text = program.string();
    argv.push_back(program_text.data());
    std::vector<std::string> copies(arguments);
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, platform::first_inherited_extra);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own, so the started program outlives this one and its terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    pid_t child = 0;
    const int status = posix_spawn(&child, program_text.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (status != 0) throw std::system_error(status, std::generic_category(), "cannot start " + program_text);
}

namespace {

bool same_file(const std::string& left, const std::filesystem::path& right) {
    struct stat first {};
    struct stat second {};
    return ::stat(left.c_str(), &first) == 0 && ::stat(right.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

bool wait_for_exit(long pid, const std::filesystem::path& executable, std::chrono::milliseconds limit) {
    if (pid <= 0 || pid == current_process_id()) return true;
    // Opened before the program is compared: should the process end and its id be reused meanwhile,
    // the descriptor still names the one that ended, and reports it so.
    const int pidfd = ::pidfd_open(static_cast<pid_t>(pid), 0);
    if (pidfd < 0) return true;
    // A process that has ended (a zombie included) has no program any more.
    if (!same_file("/proc/" + std::to_string(pid) + "/exe", executable)) {
        ::close(pidfd);
        return true;
    }
    const auto give_up = std::chrono::steady_clock::now() + limit;
    int ready = 0;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        pollfd ended{pidfd, POLLIN, 0};
        ready = ::poll(&ended, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (ready >= 0 || errno != EINTR) break;
    }
    ::close(pidfd);
    // A poll that fails tells nothing: the hand-off then goes on as it would without a process id.
    return ready != 0;
}

}  // namespace kestrion::platform
