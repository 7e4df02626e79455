#pragma once

#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace kestrion::platform {

// Replaces the whole file with `content`: written to a new temporary file in the same folder, flushed
// to disk, then renamed over `path`, so a reader sees the old file or the new one, never a part. The
// temporary file is created exclusively with `mode` and never follows a link. Throws std::system_error
// ("cannot write {path}: {reason}") and leaves the old file as it was.
void write_file_atomically(const std::filesystem::path& path, std::string_view content, mode_t mode = 0644);

}  // namespace kestrion::platform
