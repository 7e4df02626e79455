/*
 * Opens or creates the lock file and blocks in flock until the lock is held; the destructor gives
 * it up by closing the descriptor.
 */
#include "platform/file_lock.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kestrion::platform {

FileLock::FileLock(const std::filesystem::path& path, mode_t mode)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), path.string());
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // Saved before close can overwrite errno; the close is done here because a throwing
        // constructor never runs the destructor.
        const int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), "cannot lock " + path.string());
    }
}

FileLock::~FileLock() { ::close(fd_); }

}  // namespace kestrion::platform
