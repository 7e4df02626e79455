#include "app/private_folder.hpp"

#include <cerrno>
#include <climits>
#include <deque>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include "protocol/core/error.hpp"

namespace kestrion::app {
namespace {

// As many as the kernel follows in one path before it gives up.
constexpr int most_links_followed = 40;
constexpr mode_t new_folder_mode = 0700;
constexpr int folder_open_flags = O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC;

std::string os_message(int error_number) { return std::generic_category().message(error_number); }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A directory on the way, as opened, with what it was when opened and the path it was reached by.
struct Step {
    Descriptor fd;
    struct stat status;
    std::string shown;
};

bool trusted_owner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

bool others_may_write(const struct stat& status) { return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Whether what `folder` holds under one name stays as it is: only its owner, root or this user, may
// rename, remove or replace it, unless others may write to the folder; in a sticky one they may still
// add names of their own, but not touch an entry of root's or this user's.
bool keeps_entry(const struct stat& folder, uid_t entry_owner) {
    if (!trusted_owner(folder.st_uid)) return false;
    if (!others_may_write(folder)) return true;
    return (folder.st_mode & S_ISVTX) != 0 && trusted_owner(entry_owner);
}

std::deque<std::string> components_of(const std::filesystem::path& path) {
    std::deque<std::string> components;
    for (const auto& part : path.relative_path()) {
        if (!part.empty() && part != ".") components.push_back(part.string());
    }
    return components;
}

std::string joined(std::string_view folder, std::string_view name) {
    return folder == "/" ? fmt::format("/{}", name) : fmt::format("{}/{}", folder, name);
}

std::string link_target(int folder, const std::string& name, const std::string& shown) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
    if (length < 0) throw Error(fmt::format("{}: {}", shown, os_message(errno)));
    target.resize(static_cast<std::size_t>(length));
    return target;
}

Step root_step() {
    Descriptor fd(::open("/", O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) throw Error(fmt::format("/: {}", os_message(errno)));
    return {std::move(fd), status, "/"};
}

}  // namespace

PrivateFolder::PrivateFolder(const std::filesystem::path& path, MissingFolder missing) : name_(path.string()) {
    if (!path.is_absolute()) throw Error(fmt::format("{} is not an absolute path", name_));
    std::vector<Step> way;
    way.push_back(root_step());
    std::deque<std::string> pending = components_of(path);
    int links = 0;
    while (!pending.empty()) {
        const std::string entry = std::move(pending.front());
        pending.pop_front();
        if (entry == "..") {
            // The folder it was entered from: each step was opened from the one before it, never by a link.
            if (way.size() > 1) way.pop_back();
            continue;
        }
        const Step& here = way.back();
        const std::string shown = pending.empty() ? name_ : joined(here.shown, entry);
        struct stat status {};
        if (::fstatat(here.fd.get(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error_number = errno;
            const bool make = error_number == ENOENT && pending.empty() && missing == MissingFolder::create;
            // A folder this user makes is its own, so a sticky parent keeps it.
            if (!make || !keeps_entry(here.status, ::geteuid())) throw Error(fmt::format("{}: {}", shown, os_message(error_number)));
            if (::mkdirat(here.fd.get(), entry.c_str(), new_folder_mode) != 0 && errno != EEXIST)
                throw Error(fmt::format("cannot create {}: {}", shown, os_message(errno)));
            if (::fstatat(here.fd.get(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                throw Error(fmt::format("{}: {}", shown, os_message(errno)));
        }
        if (!keeps_entry(here.status, status.st_uid))
            throw Error(fmt::format("{}: {} can be changed by another user", name_, here.shown));
        if (S_ISLNK(status.st_mode)) {
            if (++links > most_links_followed) throw Error(fmt::format("{}: {}", name_, os_message(ELOOP)));
            // A link cannot be changed, only replaced in its folder, which was found steady: where it
            // points is walked on as if written out in its place.
            const auto target = std::filesystem::path(link_target(here.fd.get(), entry, shown));
            auto parts = components_of(target);
            pending.insert(pending.begin(), parts.begin(), parts.end());
            if (target.is_absolute()) way.erase(way.begin() + 1, way.end());
            continue;
        }
        if (!S_ISDIR(status.st_mode)) throw Error(fmt::format("{} is not a folder", shown));
        Descriptor fd(::openat(here.fd.get(), entry.c_str(), folder_open_flags));
        struct stat opened {};
        if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0) throw Error(fmt::format("{}: {}", shown, os_message(errno)));
        if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino)
            throw Error(fmt::format("{} changed while it was opened", shown));
        way.push_back({std::move(fd), opened, joined(here.shown, entry)});
    }
    const Step& folder = way.back();
    if (folder.status.st_uid != ::geteuid() || others_may_write(folder.status))
        throw Error(fmt::format("{} is not a private folder of this user", name_));
    fd_ = way.back().fd.release();
}

PrivateFolder::~PrivateFolder() { ::close(fd_); }

}  // namespace kestrion::app
