#pragma once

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

}  // namespace kestrion::platform
