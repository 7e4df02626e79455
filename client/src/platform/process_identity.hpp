#pragma once
// A process named so that the name outlives it and never fits another: where it runs (this boot and
// this process-id namespace, as one short tag), its id, and the moment it started (a reused id starts
// later). Whether a process so named still runs is read from /proc, without waiting on anything, and
// no file of anyone's can change the answer. Only a /proc of this process's own namespace names
// anything: in a namespace that kept another's /proc, no process is named, and nothing is told.

#include <cstdint>
#include <optional>
#include <string>

#include <sys/types.h>

namespace kestrion::platform {

struct ProcessIdentity {
    std::string place;           // 16 lower-case hexadecimal digits
    pid_t pid = 0;
    std::uint64_t started = 0;   // clock ticks after the boot, as /proc/<pid>/stat gives them
    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// This process; nothing where /proc cannot tell, as where it is another process-id namespace's.
std::optional<ProcessIdentity> this_process();
// The process `pid` of this place as it runs now; nothing when there is none.
std::optional<ProcessIdentity> process_identity(pid_t pid);

enum class ProcessState {
    running,
    ended,     // no process of that id, a later one with the same id, or one that has died (a zombie)
    unknown,   // of another boot or another process-id namespace: /proc here cannot tell
};
ProcessState process_state(const ProcessIdentity& process);

}  // namespace kestrion::platform
