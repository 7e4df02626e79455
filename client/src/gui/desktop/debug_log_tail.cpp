/*
 * Opens the worker log read-only, measures it, reads its last bytes and returns them as text fit
 * for display. A log that cannot be opened or read gives a message in the same string.
 */
#include "gui/desktop/debug_log_tail.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "api/utf8.hpp"
#include "gui/desktop/worker_log.hpp"

namespace kestrion::gui {
namespace {

constexpr auto nothing_recorded = "No media diagnostics have been recorded yet.";

// Reads all of [start, start + size) or fails: the log may shrink under a "Clear log" meanwhile.
bool read_range(int fd, off_t start, std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::pread(fd, bytes.data() + done, bytes.size() - done, start + static_cast<off_t>(done));
        if (count < 0 && errno == EINTR) continue;
        // Zero means the file ended before the wanted range did. The whole read then fails, so a
        // buffer still partly filled with NUL bytes is not shown.
        if (count <= 0) return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

std::string debug_log_tail(const std::optional<std::filesystem::path>& data_dir) {
    if (!data_dir) return "Diagnostics path unavailable";
    const auto path = *data_dir / worker_log_name;
    try {
        const auto file = open_worker_log(path, O_RDONLY);
        struct stat metadata {};
        if (::fstat(file.get(), &metadata) != 0) return nothing_recorded;
        const off_t tail_bytes = static_cast<off_t>(debug_log_tail_bytes);
        // A log of 30000 bytes is read from 5424 (30000 - 24576), one of 1000 bytes from 0.
        const off_t start = metadata.st_size > tail_bytes ? metadata.st_size - tail_bytes : 0;
        std::string tail(static_cast<std::size_t>(metadata.st_size - start), '\0');
        if (!read_range(file.get(), start, tail)) return nothing_recorded;
        // The cut can fall inside a multi-byte character, so even a well-formed log may begin here
        // with invalid bytes.
        return api::lossy_utf8(as_bytes(tail));
    } catch (const std::system_error& error) {
        if (platform::is_refusal(error)) {
            return fmt::format("The worker log is not shown: it {}.\n{}", error.code().message(), path.string());
        }
        return nothing_recorded;
    }
}

}  // namespace kestrion::gui
