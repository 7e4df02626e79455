#pragma once
// Starting the desktop helpers (the file dialog, the link opener): posix_spawnp with the arguments as
// given, no shell, standard input on the null device and SIGPIPE back at its default in the child.

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kestrion::gui {

// Where the helper's standard output and error go; unset, they are ours.
struct HelperStreams {
    std::optional<int> output;
    std::optional<int> error;
};

// `arguments` follow argv[0] (the program's name). Nothing when the program cannot be started; then
// `failure`, when given, holds the error number (ENOENT: not installed).
std::optional<pid_t> spawn_program(const std::string& program, const std::vector<std::string>& arguments,
                                   HelperStreams streams = {}, int* failure = nullptr);

}  // namespace kestrion::gui
