#pragma once
// The worker log, debug.log: the standard output and error of every media worker, one header line per
// worker start, and the replies of the desktop's refused requests. It lives in
// <data>/Kestrion/Kestrion/data and is rotated to debug.log.previous as a worker starts or a reply is
// logged once it holds 512 KiB or more.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/regular_file.hpp"

namespace kestrion::gui {

// The log's file name in its folder.
inline constexpr const char* worker_log_name = "debug.log";

// Rotation happens when the log is larger than this.
inline constexpr std::uintmax_t worker_log_rotation_size = 524'287;

// <data>/Kestrion/Kestrion/data, or nothing when the user's data folder is unknown.
std::optional<std::filesystem::path> worker_log_dir();

// "\n[2026-12-14T07:35:17.123456700+00:00] {title}\n": the time in UTC, its fraction of a second in 3,
// 6 or 9 digits as needed (none when it is zero).
std::string debug_log_line(std::chrono::system_clock::time_point now, std::string_view title);

// The line of a worker start: `debug_log_line` with "starting media worker".
std::string worker_log_header(std::chrono::system_clock::time_point now);

// Created for this user only.
inline constexpr mode_t worker_log_mode = 0600;

// Opens the log at `path` with `flags` (O_WRONLY and O_APPEND or O_CREAT as wanted) only when it is a
// regular file of this user's: a link in its place could send worker output, or an emptying, to any
// file the user can write. Throws std::system_error naming the path (platform::is_refusal tells a
// refused file from a failure of the system).
platform::OpenFile open_worker_log(const std::filesystem::path& path, int flags);

// Rotates if needed, creates the folder and the file, and appends `entry` in one write, so entries of
// the desktop and of its workers never interleave; the desktop's own writers take turns. Throws the
// file system's error.
void append_to_debug_log(const std::filesystem::path& directory, std::string_view entry);

// Rotates if needed, creates the folder and the file, and appends the header line; returns the log's
// path for the worker's output. Throws Error "diagnostics directory is unavailable" or the file
// system's error naming the path, a refused log among them (std::system_error).
std::filesystem::path open_debug_log(const std::optional<std::filesystem::path>& directory,
                                     std::chrono::system_clock::time_point now);

// Empties the log (creating it when absent) in place, so running workers go on appending to it. A log
// that is refused gives the text to show; every other failure is silent (nothing to clear, or nothing
// to be done about it).
std::optional<std::string> clear_worker_log(const std::optional<std::filesystem::path>& directory);

}  // namespace kestrion::gui
