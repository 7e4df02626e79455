/*
 * Puts a package on disk so that its final name never shows a half-written file. The bytes go to a
 * "partial" sibling, which gets its mode, is flushed and closed, and only then is renamed over the
 * target. File owns the descriptor meanwhile, and a step that fails throws, which skips the rename
 * and removes the partial file.
 */
#include "updater/staged_package.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "updater/sibling.hpp"

namespace kestrion::updater {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms fallback_mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec;

// The default argument reads errno at the call, so a caller that makes another system call first
// must save the value and pass it.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int error = errno) {
    throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

class File {
public:
    explicit File(const fs::path& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR)) {
        if (fd_ < 0) fail("cannot create", path);
    }
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    void write_all(ByteView bytes, const fs::path& path) const {
        // One write may take fewer bytes than asked, so the view shrinks by what was taken until
        // it is empty.
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) fail("cannot write", path);
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        }
    }
    void set_mode(fs::perms mode, const fs::path& path) const {
        if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) fail("cannot set the mode of", path);
    }
    void close(const fs::path& path) {
        // Cleared before anything can throw, so the destructor does not close the same descriptor
        // again.
        const int fd = fd_;
        fd_ = -1;
        if (::fsync(fd) != 0) {
            const int error = errno;
            ::close(fd);
            fail("cannot flush", path, error);
        }
        if (::close(fd) != 0) fail("cannot close", path);
    }

private:
    int fd_;
};

}  // namespace

fs::perms staged_mode(const fs::path& executable) {
    std::error_code error;
    const fs::file_status status = fs::status(executable, error);
    if (error || status.permissions() == fs::perms::unknown) return fallback_mode;
    // For example 04555 & 0777 gives 0555, and adding 0700 gives 0755.
    return (status.permissions() & fs::perms::all) | fs::perms::owner_all;
}

void write_staged_package(const fs::path& path, ByteView package, fs::perms mode) {
    const fs::path partial = sibling(path, "partial");
    try {
        File file(partial);
        file.write_all(package, partial);
        file.set_mode(mode, partial);
        file.close(partial);
        fs::rename(partial, path);
    } catch (...) {
        // The error_code overload does not throw on a failed removal, so the original exception is
        // the one rethrown.
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw;
    }
}

}  // namespace kestrion::updater
