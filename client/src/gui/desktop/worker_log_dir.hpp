#pragma once
// Where the worker log lives: debug.log and debug.log.previous in <data>/Kestrion/Kestrion/data.

#include <filesystem>
#include <optional>

namespace kestrion::gui {

// Nothing when the user's data folder is unknown.
std::optional<std::filesystem::path> worker_log_dir();

}  // namespace kestrion::gui
