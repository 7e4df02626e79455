#pragma once
// An exclusive lock that processes of the user take on a file of their own folders before they read and
// rewrite a file they share, held for the object's life. The lock file is made when missing (never
// through a symbolic link) and stays; only the lock goes with the process, however it ends.

#include <filesystem>

#include <sys/types.h>

namespace kestrion::platform {

class FileLock {
public:
    // Waits for the lock; throws std::system_error when the file cannot be opened or locked.
    FileLock(const std::filesystem::path& path, mode_t mode);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    int fd_ = -1;
};

}  // namespace kestrion::platform
