#include "gui/desktop/worker_log.hpp"

#include <cerrno>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/user_dirs.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {
namespace {

constexpr const char* previous_log_name = "debug.log.previous";

std::string fraction_text(long nanoseconds) {
    if (nanoseconds == 0) return "";
    if (nanoseconds % 1'000'000 == 0) return fmt::format(".{:03}", nanoseconds / 1'000'000);
    if (nanoseconds % 1'000 == 0) return fmt::format(".{:06}", nanoseconds / 1'000);
    return fmt::format(".{:09}", nanoseconds);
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
    auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    ::gmtime_r(&whole, &utc);
    return fmt::format("\n[{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00] {}\n", utc.tm_year + 1900,
                       utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                       fraction_text(static_cast<long>(nanoseconds)), title);
}

std::string worker_log_header(std::chrono::system_clock::time_point now) {
    return debug_log_line(now, "starting media worker");
}

void append_to_debug_log(const std::filesystem::path& directory, std::string_view entry) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) throw_file_error(error.value(), directory);

    const auto log = directory / worker_log_name;
    const auto size = std::filesystem::file_size(log, error);
    if (!error && size > worker_log_rotation_size) {
        const auto previous = directory / previous_log_name;
        std::filesystem::remove(previous, error);
        std::filesystem::rename(log, previous, error);
        if (error) throw_file_error(error.value(), log);
    }

    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw_file_error(errno, log);
    const ssize_t written = ::write(fd, entry.data(), entry.size());
    const int write_error = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(entry.size())) throw_file_error(written < 0 ? write_error : EIO, log);
}

std::filesystem::path open_debug_log(const std::optional<std::filesystem::path>& directory,
                                     std::chrono::system_clock::time_point now) {
    if (!directory) throw Error("diagnostics directory is unavailable");
    append_to_debug_log(*directory, worker_log_header(now));
    return *directory / worker_log_name;
}

}  // namespace kestrion::gui
