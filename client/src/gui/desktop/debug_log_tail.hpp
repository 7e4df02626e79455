#pragma once
// The end of the worker log as the Settings page shows and copies it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrion::gui {

inline constexpr std::size_t debug_log_tail_bytes = 24576;

// The last 24,576 bytes of `debug.log` in `data_dir`, invalid UTF-8 shown as U+FFFD; fixed texts when
// the folder is unknown or the file cannot be read, and a text naming the reason when something other
// than a regular file of this user's is in the log's place. Only the tail is read, however large the log.
std::string debug_log_tail(const std::optional<std::filesystem::path>& data_dir);

}  // namespace kestrion::gui
