#pragma once
// A worker's notes: what its own code records beside the lines its command prints (a signal it skipped,
// a leave that failed, why it reports on its output instead of its status file). They are for whoever
// reads the worker log, never for a program that reads the worker's output. The desktop hands every
// worker it starts the worker log as an inherited descriptor, named by KESTRION_WORKER_LOG_FD; a
// worker started any other way has none and drops its notes, so its standard error holds exactly what
// its command prints.
//
//     platform::worker_note("[voice note] skipped signal ...");

#include <cstddef>
#include <string_view>

namespace kestrion::platform {

// The variable that names the descriptor, in decimal.
inline constexpr const char* worker_notes_variable = "KESTRION_WORKER_LOG_FD";

// A note is cut to this many bytes before its line feed, so that one write puts it down whole even
// where the descriptor is a pipe (which takes up to 4096 bytes at once).
inline constexpr std::size_t longest_note = 4000;

// The descriptor that `text` (the variable's value, or null when unset) names when it is one this
// process holds open for writing and none of its standard streams; -1 otherwise.
int notes_descriptor(const char* text) noexcept;

// Writes `note` to `fd` as one line in one write: its line breaks become spaces, a longer one is cut to
// `longest_note` bytes. False when it did not go down whole.
bool write_note(int fd, std::string_view note) noexcept;

// Takes this process's notes descriptor from the environment (close-on-exec from here on) and removes
// the variable, so that no program started later looks for a descriptor it does not hold. Called once
// at start-up, before any other thread runs.
void take_worker_notes() noexcept;

// Writes `note` where this worker keeps its notes, if anywhere; safe from any thread. A note that
// cannot be written is dropped: a note never changes how a worker runs.
void worker_note(std::string_view note) noexcept;

}  // namespace kestrion::platform
