/*
 * Replaces a file's content in one step: the bytes go to a new file beside the target, which is
 * then renamed over it, so whoever opens the path meanwhile gets the old content or the new, not a
 * part. The first error skips the steps up to the rename, and the caller gets it as a
 * std::system_error naming the target.
 */
#include "platform/atomic_file.hpp"

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace kestrion::platform {
namespace {

constexpr int temporary_name_attempts = 16;

[[noreturn]] void fail(const std::filesystem::path& path, int error) {
    throw std::system_error(error, std::generic_category(), "cannot write " + path.string());
}

std::filesystem::path temporary_name(const std::filesystem::path& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    // The suffix keeps it in the target's folder, as a rename cannot cross file systems.
    return path.string() + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random());
}

void write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(path, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::string_view content, mode_t mode,
                           Durability durability) {
    write_file_atomically_at(AT_FDCWD, path, content, mode, durability);
}

void write_file_atomically_at(int folder, const std::filesystem::path& path, std::string_view content, mode_t mode,
                              Durability durability) {
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < temporary_name_attempts && fd < 0; ++attempt) {
        temporary = temporary_name(path);
        // O_EXCL refuses a name already taken, even by a link; EEXIST then draws another.
        fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST) fail(path, errno);
    }
    if (fd < 0) fail(path, EEXIST);

    int error = 0;
    try {
        write_all(fd, content, path);
    } catch (const std::system_error& failure) {
        // Kept as a number so that the descriptor is closed and the temporary file removed before
        // the throw.
        error = failure.code().value();
    }
    // Flushed before the rename, so that the final name does not reach the disk ahead of its
    // bytes.
    if (error == 0 && durability == Durability::flushed && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::renameat(folder, temporary.c_str(), folder, path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        fail(path, error);
    }
}

}  // namespace kestrion::platform
