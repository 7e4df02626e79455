#pragma once

#include <filesystem>
#include <optional>

namespace kestrion::platform {

// The per-user configuration folder ($XDG_CONFIG_HOME, else ~/.config); none when neither is known.
std::optional<std::filesystem::path> user_config_dir();

}  // namespace kestrion::platform
