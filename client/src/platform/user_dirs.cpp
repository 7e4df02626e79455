/*
 * Resolves each per-user folder from its environment variable when that holds an absolute path,
 * and otherwise from a fixed subfolder of the home folder; the runtime folder has no such
 * fallback. The environment is read again on every call, and no folder is created or checked for
 * existence.
 */
#include "platform/user_dirs.hpp"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace kestrion::platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;  // the XDG rules say relative values are ignored
    return path;
}

std::optional<std::filesystem::path> home_dir() {
    if (auto home = absolute_env("HOME")) return home;
    // Reached when HOME is unset, empty or relative. The entry points into storage the C library
    // reuses, so the folder is copied into a path before returning.
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir) {
        return std::filesystem::path(entry->pw_dir);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> user_config_dir() {
    if (auto config = absolute_env("XDG_CONFIG_HOME")) return config;
    if (auto home = home_dir()) return *home / ".config";
    return std::nullopt;
}

std::optional<std::filesystem::path> user_data_dir() {
    if (auto data = absolute_env("XDG_DATA_HOME")) return data;
    if (auto home = home_dir()) return *home / ".local" / "share";
    return std::nullopt;
}

std::optional<std::filesystem::path> user_cache_dir() {
    if (auto cache = absolute_env("XDG_CACHE_HOME")) return cache;
    if (auto home = home_dir()) return *home / ".cache";
    return std::nullopt;
}

std::optional<std::filesystem::path> user_runtime_dir() { return absolute_env("XDG_RUNTIME_DIR"); }

}  // namespace kestrion::platform
