#pragma once
// Starting a program as a child that never outlives us. posix_spawn cannot ask for that, so the child
// is forked and, before it runs the program, sets its parent-death signal (SIGKILL), checks that its
// parent is still the one that forked it (a parent that died before the signal was set would otherwise
// go unnoticed), makes its own process group (so a stop can reach everything it starts in turn), sets
// up its standard streams, and resets every signal to its default. Between fork and exec only
// async-signal-safe calls are made: everything the child reads is prepared here before the fork.
//
// The death signal follows the thread that started the child, not the process: start children only
// from a thread that lives as long as the process (the main thread, the thread that runs the loop).

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace kestrion::platform {

struct StartPlan {
    std::string program;                             // looked up on PATH when it holds no slash
    std::vector<std::string> arguments;              // argv[0] first
    std::vector<std::string> environment;            // NAME=value entries
    std::vector<std::pair<int, int>> redirections;   // dup2(from, to), in this order, in the child
    int kept_descriptor = -1;                        // 3 or above: the child keeps it under its number
};

// Starts the child and returns its id once it runs the program. Throws Error with the operating
// system's message (for example "No such file or directory") when the program cannot be started; the
// failed child has then been reaped.
pid_t start_child(const StartPlan& plan);

// Throws Error with the operating system's message for the error number.
[[noreturn]] void throw_os_error(int error_number);

}  // namespace kestrion::platform
