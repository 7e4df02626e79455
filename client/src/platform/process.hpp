#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrion::platform {

// The path of the running executable.
std::filesystem::path current_executable();

// The operating system's id of this process.
long current_process_id();

// Starts `program` with `arguments` (not counting argv[0]) and does not wait for it. Standard input
// is the null device; standard output and error are inherited. Throws std::system_error on failure.
void spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// Waits at most `limit` for the process `pid` to end, when it is one that runs `executable`: a process
// id names that process only while it runs, and one taken over by another program is not waited for.
// True once no such process runs (it ended, or never was one), false when it still runs at the limit.
bool wait_for_exit(long pid, const std::filesystem::path& executable, std::chrono::milliseconds limit);

}  // namespace kestrion::platform
