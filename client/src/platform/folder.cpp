#include "platform/folder.hpp"

#include <cerrno>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kestrion::platform {

OpenFile open_folder_at(int parent, const std::filesystem::path& name) {
    // O_DIRECTORY refuses a FIFO before it is opened, so nothing in the folder's place can hold this up.
    OpenFile folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) throw std::system_error(errno, std::generic_category(), name.string());
    return folder;
}

std::vector<std::string> folder_entries(int folder) {
    // A listing of its own: readdir moves the position of the descriptor it reads.
    OpenFile listing = open_folder_at(folder, ".");
    DIR* entries = ::fdopendir(listing.get());
    if (entries == nullptr) throw std::system_error(errno, std::generic_category(), "cannot list a folder");
    listing.release();
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int error = errno;
    ::closedir(entries);
    if (error != 0) throw std::system_error(error, std::generic_category(), "cannot list a folder");
    return names;
}

bool stat_at(int folder, const std::filesystem::path& name, struct stat& found) {
    return ::fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
}

bool try_lock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace kestrion::platform
