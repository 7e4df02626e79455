#pragma once
// A folder of the program's own, held open and worked in by descriptor: a link put in its place, or in
// the place of a file in it, is never followed, and what its path names later changes nothing inside.

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/regular_file.hpp"

namespace kestrion::platform {

// The folder `name` in `parent` (a descriptor, or AT_FDCWD with a path), never through a link. Throws
// std::system_error ("{name}: {reason}"): ENOTDIR for a link (dangling or not), a file, a FIFO or a
// device in its place, ENOENT when nothing is there.
OpenFile open_folder_at(int parent, const std::filesystem::path& name);

// The names in an open folder, "." and ".." left out. Throws std::system_error.
std::vector<std::string> folder_entries(int folder);

// What is at `name` in `folder`, the link itself for a link; false when nothing is (or it cannot be told).
bool stat_at(int folder, const std::filesystem::path& name, struct stat& found);

// The same file: one device and one inode.
inline bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An exclusive lock on an open file, taken only when no one else holds it: never waits.
bool try_lock(int fd);

}  // namespace kestrion::platform
