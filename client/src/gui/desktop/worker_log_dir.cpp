/*
 * Builds the worker log's folder path under the user's data folder, or passes on that it is
 * unknown.
 */
#include "gui/desktop/worker_log_dir.hpp"

#include "platform/user_dirs.hpp"

namespace kestrion::gui {

std::optional<std::filesystem::path> worker_log_dir() {
    const auto data = platform::user_data_dir();
    if (!data) return std::nullopt;
    return *data / "Kestrion" / "Kestrion" / "data";
}

}  // namespace kestrion::gui
