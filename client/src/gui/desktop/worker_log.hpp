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

// Rotates if needed, creates the folder and the file, and appends `entry` in one write, so entries of
// the desktop and of its workers never interleave. Throws the file system's error.
void append_to_debug_log(const std::filesystem::path& directory, std::string_view entry);

// Rotates if needed, creates the folder and the file, and appends the header line; returns the log's
// path for the worker's output. Throws Error "diagnostics directory is unavailable" or the file
// system's error.
std::filesystem::path open_debug_log(const std::optional<std::filesystem::path>& directory,
                                     std::chrono::system_clock::time_point now);

}  // namespace kestrion::gui
