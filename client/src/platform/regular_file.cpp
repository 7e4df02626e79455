#include "platform/regular_file.hpp"

#include <cerrno>
#include <cstdint>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrion::platform {
namespace {

constexpr std::size_t read_chunk_bytes = 16 * 1024;

class RefusedFileCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "refused file"; }
    std::string message(int reason) const override {
        switch (static_cast<RefusedFile>(reason)) {
        case RefusedFile::symbolic_link: return "is a symbolic link";
        case RefusedFile::not_regular: return "is not a regular file";
        case RefusedFile::other_owner: return "is owned by another user";
        }
        return "refused";
    }
};

[[noreturn]] void fail(const std::filesystem::path& path, std::error_code code) {
    throw std::system_error(code, path.string());
}

std::error_code open_error(int error_number) {
    // With O_NOFOLLOW a link in the file's place ends the open with ELOOP; with O_NONBLOCK a FIFO that
    // nobody reads, or a socket, ends a write open with ENXIO; a directory ends a write open.
    if (error_number == ELOOP) return RefusedFile::symbolic_link;
    if (error_number == ENXIO || error_number == EISDIR) return RefusedFile::not_regular;
    return {error_number, std::generic_category()};
}

}  // namespace

const std::error_category& refused_file_category() {
    static const RefusedFileCategory category;
    return category;
}

std::error_code make_error_code(RefusedFile reason) { return {static_cast<int>(reason), refused_file_category()}; }

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

int OpenFile::release() { return std::exchange(fd_, -1); }

OpenFile open_regular_file(const std::filesystem::path& path, int flags, FileOwner owner, mode_t mode) {
    return open_regular_file_at(AT_FDCWD, path, flags, owner, mode);
}

OpenFile open_regular_file_at(int folder, const std::filesystem::path& name, int flags, FileOwner owner, mode_t mode) {
    // O_NONBLOCK keeps a FIFO from holding up the open; on the regular file that is kept it changes nothing.
    OpenFile file(::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    if (file.get() < 0) fail(name, open_error(errno));
    struct stat metadata {};
    if (::fstat(file.get(), &metadata) != 0) fail(name, {errno, std::generic_category()});
    if (!S_ISREG(metadata.st_mode)) fail(name, RefusedFile::not_regular);
    if (owner == FileOwner::this_user && metadata.st_uid != ::geteuid()) fail(name, RefusedFile::other_owner);
    return file;
}

bool is_refusal(const std::system_error& error) { return error.code().category() == refused_file_category(); }

std::optional<std::string> read_regular_file_at(int folder, const std::filesystem::path& name, std::size_t limit) {
    const OpenFile file = open_regular_file_at(folder, name, O_RDONLY);
    struct stat metadata {};
    if (::fstat(file.get(), &metadata) != 0) fail(name, {errno, std::generic_category()});
    if (static_cast<std::uintmax_t>(metadata.st_size) > limit) return std::nullopt;
    std::string content;
    content.reserve(static_cast<std::size_t>(metadata.st_size));
    char chunk[read_chunk_bytes];
    // Reading stops one byte past the limit: a file that grew since its size was read fails too.
    while (content.size() <= limit) {
        const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) fail(name, {errno, std::generic_category()});
        if (count == 0) break;
        content.append(chunk, static_cast<std::size_t>(count));
    }
    if (content.size() > limit) return std::nullopt;
    return content;
}

std::optional<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t limit) {
    try {
        return read_regular_file_at(AT_FDCWD, path, limit);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

}  // namespace kestrion::platform
