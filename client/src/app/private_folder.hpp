#pragma once
// A folder held by its descriptor, reached along a way that no other user can change. A check of a path
// and a later use of the same path may name two folders: whoever can rename, remove or re-point one
// component in between (a link in a folder others may write to) sends the use elsewhere. So the way is
// walked one component at a time from "/", each directory opened by descriptor and checked before its
// entries are trusted, a link followed only where it stands in such a directory, and the folder is then
// used through its descriptor alone.

#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace kestrion::app {

// Whether a missing last component is made (0700, as the base directory rules ask of the cache).
enum class MissingFolder { refuse, create };

class PrivateFolder {
public:
    // Opens `path` (absolute) when every directory on the way to it, links followed, belongs to root or
    // this user and no one else may change its entries (a sticky folder only where the entry taken is
    // root's or this user's), and it is itself a folder of this user that no one else may write to.
    // Throws Error with the reason, naming the path.
    PrivateFolder(const std::filesystem::path& path, MissingFolder missing);
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder();

    int descriptor() const { return fd_; }
    const std::string& name() const { return name_; }

private:
    int fd_ = -1;
    std::string name_;
};

}  // namespace kestrion::app
