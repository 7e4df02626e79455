#pragma once

#include <filesystem>
#include <string_view>

#include <sys/types.h>

namespace kestrion::platform {

// Whether the new content is on the disk before it replaces the old: a file that lives only while a
// process runs (the state two processes share) need not wait for a disk, and may be written often.
enum class Durability { flushed, transient };

// Replaces the whole file with `content`: written to a new temporary file in the same folder, flushed
// to disk unless `transient`, then renamed over `path`, so a reader sees the old file or the new one,
// never a part. The temporary file is created exclusively with `mode` and never follows a link. Throws
// std::system_error ("cannot write {path}: {reason}") and leaves the old file as it was.
void write_file_atomically(const std::filesystem::path& path, std::string_view content, mode_t mode = 0644,
                           Durability durability = Durability::flushed);
// The same for `name` in the open folder `folder`: the temporary file beside it, and nothing of the
// folder's path looked up again, so a link put in the folder's place meanwhile is never written through.
void write_file_atomically_at(int folder, const std::filesystem::path& name, std::string_view content,
                              mode_t mode = 0644, Durability durability = Durability::flushed);

}  // namespace kestrion::platform
