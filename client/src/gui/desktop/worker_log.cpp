/*
 * Keeps the debug log: formats its time-stamped entries, appends them, moves a log that has grown
 * too large aside, and empties it on request. open_debug_log writes a header through
 * append_to_debug_log and then hands back the path. Appending and clearing take the same mutex, so
 * neither can fall into the middle of a rotation. Failures to append are thrown, while clearing
 * reports a refusal as text.
 */
#include "gui/desktop/worker_log.hpp"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/regular_file.hpp"
#include "platform/user_dirs.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {
namespace {

constexpr const char* previous_log_name = "debug.log.previous";
// O_APPEND makes each write land at the current end of the file, so writers with their own
// descriptors do not overwrite one another, even after the log was emptied.
constexpr int append_flags = O_WRONLY | O_APPEND | O_CREAT;

// Uses the fewest of 0, 3, 6 or 9 digits that lose nothing: 5,000,000 gives ".005", 1,500,000
// gives ".001500" and 1 gives ".000000001".
std::string fraction_text(long nanoseconds) {
    if (nanoseconds == 0) return "";
    if (nanoseconds % 1'000'000 == 0) return fmt::format(".{:03}", nanoseconds / 1'000'000);
    if (nanoseconds % 1'000 == 0) return fmt::format(".{:06}", nanoseconds / 1'000);
    return fmt::format(".{:09}", nanoseconds);
}

// The desktop's writers of the log, one at a time: job threads log refused replies while the UI thread
// starts workers, and a rotation racing another would move away, or delete, what the other just wrote.
std::mutex& debug_log_writers() {
    static std::mutex writers;
    return writers;
}

[[noreturn]] void throw_file_error(int error_number, const std::filesystem::path& path) {
    throw Error(fmt::format("{}: {}", path.string(), std::generic_category().message(error_number)));
}

}  // namespace

std::optional<std::filesystem::path> worker_log_dir() {
    const auto data = platform::user_data_dir();
    if (!data) return std::nullopt;
    return *data / "Kestrion" / "Kestrion" / "data";
}

std::string debug_log_line(std::chrono::system_clock::time_point now, std::string_view title) {
    const auto since_epoch = now.time_since_epoch();
    // Rounds down, not toward zero, so the remainder is never negative: 0.25 s before the epoch
    // becomes second -1 and a fraction of ".750".
    auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    ::gmtime_r(&whole, &utc);
    // tm_year counts from 1900 and tm_mon from 0. The fixed "+00:00" holds because gmtime_r breaks
    // the time down in UTC.
    return fmt::format("\n[{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00] {}\n", utc.tm_year + 1900,
                       utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                       fraction_text(static_cast<long>(nanoseconds)), title);
}

platform::OpenFile open_worker_log(const std::filesystem::path& path, int flags) {
    return platform::open_regular_file(path, flags, platform::FileOwner::this_user, worker_log_mode);
}

std::string worker_log_header(std::chrono::system_clock::time_point now) {
    return debug_log_line(now, "starting media worker");
}

void append_to_debug_log(const std::filesystem::path& directory, std::string_view entry) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) throw_file_error(error.value(), directory);

    const auto log = directory / worker_log_name;
    // Held from the opening to the write, so the size check, the rotation and the entry all
    // concern the same file.
    const std::lock_guard one_writer(debug_log_writers());
    // The size is read from the log as opened, so only a regular file of ours is ever rotated.
    auto file = open_worker_log(log, append_flags);
    struct stat metadata {};
    const bool sized = ::fstat(file.get(), &metadata) == 0;
    // The size is taken before the entry is added, so a log may pass the limit by its last entry
    // and is moved at the next append. When the size cannot be read, the entry is still written,
    // without a rotation.
    if (sized && static_cast<std::uintmax_t>(metadata.st_size) > worker_log_rotation_size) {
        file = platform::OpenFile(-1);
        const auto previous = directory / previous_log_name;
        // An error here is not looked at: rename replaces an existing target itself and sets the
        // error anew.
        std::filesystem::remove(previous, error);
        std::filesystem::rename(log, previous, error);
        if (error) throw_file_error(error.value(), log);
        // A descriptor follows its file through a rename, so the log must be opened again by name
        // or the entry would land in the previous one.
        file = open_worker_log(log, append_flags);
    }

    // The entry goes out in a single write, which keeps it in one piece among other appenders. A
    // short write counts as a failure but sets no errno, hence EIO.
    const ssize_t written = ::write(file.get(), entry.data(), entry.size());
    if (written != static_cast<ssize_t>(entry.size())) throw_file_error(written < 0 ? errno : EIO, log);
}

std::filesystem::path open_debug_log(const std::optional<std::filesystem::path>& directory,
                                     std::chrono::system_clock::time_point now) {
    if (!directory) throw Error("diagnostics directory is unavailable");
    // Throws when the header cannot be written, so a path is returned only after the log took an
    // entry.
    append_to_debug_log(*directory, worker_log_header(now));
    return *directory / worker_log_name;
}

std::optional<std::string> clear_worker_log(const std::optional<std::filesystem::path>& directory) {
    if (!directory) return std::nullopt;
    try {
        // Without this lock the log could be emptied between a rotation's size check and its
        // rename.
        const std::lock_guard one_writer(debug_log_writers());
        // Emptied in place: running workers append to the same file, now from its start.
        const auto file = open_worker_log(*directory / worker_log_name, O_WRONLY | O_CREAT);
        if (::ftruncate(file.get(), 0) != 0) return std::nullopt;
    } catch (const std::system_error& error) {
        // The reason first: a long path is what the status line cuts.
        if (platform::is_refusal(error)) {
            return fmt::format("Worker log not cleared: it {} ({})", error.code().message(),
                               (*directory / worker_log_name).string());
        }
    }
    return std::nullopt;
}

}  // namespace kestrion::gui
