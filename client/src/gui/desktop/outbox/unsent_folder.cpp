#include "gui/desktop/outbox/unsent_folder.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/folder.hpp"
#include "protocol/core/error.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::gui {
namespace {

constexpr std::string_view folder_aside_stem = "unsent.unusable";
constexpr std::string_view file_aside_stem = "unsent-messages.unreadable";
constexpr std::string_view file_aside_suffix = ".json";
constexpr mode_t unsent_folder_mode = 0700;
// Made (or mended), then found unusable again at once, this many times: something keeps taking its place.
constexpr int folder_attempts = 3;

[[noreturn]] void fail(int error, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), path.string());
}

std::string mib(std::size_t bytes) { return fmt::format("{} MiB", bytes / (1024 * 1024)); }

// Renames `name` of `from` to the first free aside name in the settings folder; gives its path.
std::filesystem::path move_aside(const UnsentFolders& folders, int from, const std::string& name,
                                 std::string_view stem, std::string_view suffix) {
    for (;;) {
        const auto aside = aside_name(folders.config_path, stem, suffix, [&](const std::filesystem::path& candidate) {
            struct stat found {};
            return platform::stat_at(folders.config.get(), candidate.filename(), found);
        });
        if (::renameat2(from, name.c_str(), folders.config.get(), aside.filename().c_str(), RENAME_NOREPLACE) == 0) {
            return aside;
        }
        if (errno != EEXIST) fail(errno, folders.config_path / name);
    }
}

// Why the thing in the folder's place cannot be used, or nothing when it is a folder of the user's.
std::optional<std::string> unusable(int config, int unsent) {
    struct stat found {};
    if (unsent >= 0) {
        if (::fstat(unsent, &found) != 0) return std::error_code(errno, std::generic_category()).message();
        if (found.st_uid != ::geteuid()) return "is another user's folder";
        return std::nullopt;
    }
    if (platform::stat_at(config, unsent_folder_name, found) && S_ISLNK(found.st_mode)) return "is a symbolic link";
    if (S_ISDIR(found.st_mode)) return "cannot be opened";
    return "is not a folder";
}

// Gives the user's own folder of unsent messages back the mode the desktop makes it with, when another
// one keeps the desktop from reading or writing in it; whether it did. Changed through a descriptor
// of the folder itself, so that a link put in its place meanwhile is never followed.
bool mend_mode(int config) {
    const platform::OpenFile folder(
        ::openat(config, unsent_folder_name.data(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat found {};
    if (folder.get() < 0 || ::fstat(folder.get(), &found) != 0 || found.st_uid != ::geteuid() ||
        (found.st_mode & 07777) == unsent_folder_mode) {
        return false;
    }
    const std::string by_descriptor = fmt::format("/proc/self/fd/{}", folder.get());
    return ::chmod(by_descriptor.c_str(), unsent_folder_mode) == 0;
}

bool usable_mode(int unsent) {
    struct stat found {};
    return ::fstat(unsent, &found) == 0 && (found.st_mode & S_IRWXU) == S_IRWXU;
}

}  // namespace

UnsentFolders open_unsent_folders(const std::filesystem::path& config, std::vector<std::string>& said) {
    UnsentFolders folders{.config_path = config};
    std::filesystem::create_directories(config);
    folders.config = platform::OpenFile(::open(config.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folders.config.get() < 0 || ::fstat(folders.config.get(), &folders.config_found) != 0) fail(errno, config);
    const auto unsent_path = config / unsent_folder_name;
    for (int attempt = 0; attempt < folder_attempts; ++attempt) {
        int error = 0;
        try {
            folders.unsent = platform::open_folder_at(folders.config.get(), unsent_folder_name);
        } catch (const std::system_error& failure) {
            error = failure.code().value();
        }
        if (error == ENOENT) {
            if (::mkdirat(folders.config.get(), unsent_folder_name.data(), unsent_folder_mode) != 0 && errno != EEXIST) {
                fail(errno, unsent_path);
            }
            continue;
        }
        // A mode the desktop cannot work with on a folder of its own (0000, 0500): given back its own.
        const bool cannot_work_in = error == EACCES || (error == 0 && !usable_mode(folders.unsent.get()));
        if (cannot_work_in && mend_mode(folders.config.get())) {
            folders.unsent = platform::OpenFile(-1);
            continue;
        }
        if (error == 0 && cannot_work_in) fail(EACCES, unsent_path);
        if (error != 0 && error != ENOTDIR && error != ELOOP && error != EACCES) fail(error, unsent_path);
        const auto why = unusable(folders.config.get(), folders.unsent.get());
        if (!why) {
            if (::fstat(folders.unsent.get(), &folders.unsent_found) != 0) fail(errno, unsent_path);
            return folders;
        }
        folders.unsent = platform::OpenFile(-1);
        const auto aside = move_aside(folders, folders.config.get(), std::string(unsent_folder_name), folder_aside_stem, "");
        said.push_back(fmt::format("The folder of unsent messages {}; it was moved aside to {} and made again", *why,
                                   aside.string()));
    }
    throw Error(fmt::format("{} keeps being replaced", unsent_path.string()));
}

bool still_in_place(const UnsentFolders& folders) {
    struct stat config {};
    struct stat unsent {};
    return ::stat(folders.config_path.c_str(), &config) == 0 && platform::same_file(config, folders.config_found) &&
           platform::stat_at(folders.config.get(), unsent_folder_name, unsent) &&
           platform::same_file(unsent, folders.unsent_found);
}

ReadRecords read_records_at(int folder, const std::string& name) {
    ReadRecords read;
    try {
        const auto text = platform::read_regular_file_at(folder, name, unsent_messages_file_limit);
        platform::stat_at(folder, name, read.found);
        if (!text) {
            read.content.unfit = "is larger than " + mib(unsent_messages_file_limit);
            return read;
        }
        read.content = parse_unsent_file(*text);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) {
            read.missing = true;
            return read;
        }
        if (!platform::is_refusal(error) && error.code() != std::errc::permission_denied) throw;
        platform::stat_at(folder, name, read.found);
        read.content.unfit = error.code().message();
    }
    return read;
}

std::string move_records_aside(const UnsentFolders& folders, int folder, const std::string& name,
                               const std::string& unfit) {
    // Someone's words may still be in it: kept for a person to read, never moved over an earlier one.
    const auto aside = move_aside(folders, folder, name, file_aside_stem, file_aside_suffix);
    return fmt::format("The file of unsent messages {}; it was kept as {}", unfit, aside.string());
}

void write_records_at(const UnsentFolders& folders, const std::string& name,
                      const std::vector<UnsentMessageRecord>& records) {
    const auto shown = folders.config_path / unsent_folder_name / name;
    if (records.empty()) {
        if (::unlinkat(folders.unsent.get(), name.c_str(), 0) != 0 && errno != ENOENT) fail(errno, shown);
        return;
    }
    const std::string text = json::to_compact_json(records);
    if (text.size() > unsent_messages_file_limit) {
        throw Error(fmt::format("the file of unsent messages would pass its {} limit", mib(unsent_messages_file_limit)));
    }
    try {
        platform::write_file_atomically_at(folders.unsent.get(), name, text, unsent_file_mode);
    } catch (const std::system_error& error) {
        throw std::system_error(error.code(), "cannot write " + shown.string());
    }
}

}  // namespace kestrion::gui
