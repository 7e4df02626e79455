/*
 * Starts a program, looked up through PATH, with this process's environment and returns its pid
 * without waiting for it; reaping the child is left to the caller.
 */
#include "gui/shell/spawn_program.hpp"

#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "platform/inherited_descriptors.hpp"

extern char** environ;

namespace kestrion::gui {

std::optional<pid_t> spawn_program(const std::string& program, const std::vector<std::string>& arguments,
                                   HelperStreams streams, int* failure) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (streams.output) posix_spawn_file_actions_adddup2(&actions, *streams.output, STDOUT_FILENO);
    if (streams.error) posix_spawn_file_actions_adddup2(&actions, *streams.error, STDERR_FILENO);
    // Must stay after the dup2 actions, since the child runs them in the order added: a stream on
    // a descriptor in the closed range is copied onto 1 or 2 before its original goes.
    posix_spawn_file_actions_addclosefrom_np(&actions, platform::first_inherited_extra);
    // This process ignores SIGPIPE; the helper should behave as when started from a shell.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into `words`, which must stay unchanged until the spawn call returns.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t child = -1;
    const int failed = ::posix_spawnp(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        // posix_spawnp hands back the error number as its result, so errno is not consulted.
        if (failure) *failure = failed;
        return std::nullopt;
    }
    return child;
}

}  // namespace kestrion::gui
