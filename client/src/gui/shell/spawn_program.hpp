#pragma once
// Starting the desktop helpers (the file dialog, the link opener): posix_spawnp with the arguments as
// given, no shell, standard input on the null device and SIGPIPE back at its default in the child.

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kestrion::gui {

// `arguments` follow argv[0] (the program's name); `stdout_fd`, when given, becomes the child's
// standard output. Nothing when the program cannot be started.
std::optional<pid_t> spawn_program(const std::string& program, const std::vector<std::string>& arguments,
                                   std::optional<int> stdout_fd = std::nullopt);

}  // namespace kestrion::gui
