#pragma once

#include <filesystem>
#include <optional>

namespace kestrion::platform {

// The per-user configuration folder ($XDG_CONFIG_HOME, else ~/.config); none when neither is known.
std::optional<std::filesystem::path> user_config_dir();

// The per-user data folder ($XDG_DATA_HOME, else ~/.local/share); none when neither is known.
std::optional<std::filesystem::path> user_data_dir();

// The per-user cache folder ($XDG_CACHE_HOME, else ~/.cache); none when neither is known.
std::optional<std::filesystem::path> user_cache_dir();

// The per-user runtime folder ($XDG_RUNTIME_DIR when it is set and absolute), private to the user.
std::optional<std::filesystem::path> user_runtime_dir();

}  // namespace kestrion::platform
