#pragma once
// How a failed request reaches the user and the log: the status line gets one bounded line, and the
// reply of a refused request goes whole (as far as it was read) to the debug log, where a proxy's
// error page or a server's stack trace can be read without covering the window.

#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui/desktop/status_notes.hpp"

namespace kestrion::gui {

// The most characters the status line shows of an error.
inline constexpr std::size_t longest_status_chars = 400;

// The error's message as the status line shows it: on one line, at most `longest_status_chars`.
std::string failure_status_text(const std::exception& error);

// `error_chain` with its first message as `failure_status_text` gives it.
std::vector<std::string> failure_chain(const std::exception& error);

// Unanswered: no reply came (no connection, a connection lost, a time limit); any reply, a refusal or
// one that does not read, is the read's own answer.
ReadFailure read_failure_of(const std::exception& error);

// The debug log entry of a refused request somewhere in the error's chain (a status outside 200 to
// 299), or nothing for other errors.
std::optional<std::string> refusal_log_entry(const std::exception& error, std::chrono::system_clock::time_point now);

// Appends `refusal_log_entry` to the debug log in `directory`, if there is one. A log that cannot be
// written loses the entry: the status line still tells the user.
void log_refusal(const std::exception& error, const std::optional<std::filesystem::path>& directory,
                 std::chrono::system_clock::time_point now);

}  // namespace kestrion::gui
