#pragma once

namespace kestrion::app {

// Process-wide set-up before anything else runs: missing standard descriptors are reopened on the
// null device (so no socket can become descriptor 1), a worker's notes descriptor is taken over
// (platform/worker_notes.hpp), SIGPIPE is ignored (a closed pipe is an error, not death), and an
// internal fault ends the process with status 101.
void prepare_process();

inline constexpr int internal_fault_status = 101;

}  // namespace kestrion::app
