#pragma once
// Writing the verified package beside the executable it will replace.

#include <filesystem>

#include "protocol/core/bytes.hpp"

namespace kestrion::updater {

// The permission bits the staged package gets: those of the executable it replaces (the hand-off
// copies them onto the new executable), always runnable by its owner, never set-id.
std::filesystem::perms staged_mode(const std::filesystem::path& executable);

// Writes `package` to `path` through a temporary file beside it that is renamed into place, so an
// earlier staged package is either kept whole or replaced whole. The descriptor is close-on-exec: a
// child started meanwhile must not keep the file open for writing, or the file could not be started.
void write_staged_package(const std::filesystem::path& path, ByteView package, std::filesystem::perms mode);

}  // namespace kestrion::updater
