#pragma once
// Files the program keeps in the user's own folders, opened so that whatever sits in a file's place
// cannot redirect or stall it: a symbolic link in the file's place is not followed, a FIFO or a device
// is not waited on, and anything but a regular file is refused.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <sys/types.h>

namespace kestrion::platform {

// Why a file was refused; its messages read "is a symbolic link", "is not a regular file" and "is owned
// by another user".
enum class RefusedFile { symbolic_link = 1, not_regular, other_owner };
const std::error_category& refused_file_category();
std::error_code make_error_code(RefusedFile reason);

// An open descriptor, closed when dropped.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    OpenFile(OpenFile&& other) noexcept : fd_(other.release()) {}
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();

    int get() const { return fd_; }
    int release();

private:
    int fd_;
};

enum class FileOwner { anyone, this_user };

// Opens `path` with `flags` (O_RDONLY, or O_WRONLY with O_APPEND or O_CREAT as wanted; `mode` for a new
// file) as a regular file only, owned by this user when `owner` says so. Throws std::system_error
// ("{path}: {reason}") with the system's error or a RefusedFile reason.
OpenFile open_regular_file(const std::filesystem::path& path, int flags, FileOwner owner = FileOwner::anyone,
                           mode_t mode = 0600);
// The same for `name` relative to the open folder `folder` (or AT_FDCWD).
OpenFile open_regular_file_at(int folder, const std::filesystem::path& name, int flags,
                              FileOwner owner = FileOwner::anyone, mode_t mode = 0600);

// Whether `error` is one of open_regular_file's refusals rather than a failure of the system.
bool is_refusal(const std::system_error& error);

// The whole content of a regular file of at most `limit` bytes; nothing when the file is missing,
// unreadable, larger, or not a regular file.
std::optional<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t limit);
// The whole content of the regular file `name` in `folder` (or AT_FDCWD), nothing when it holds more
// than `limit` bytes; throws as open_regular_file does (ENOENT when missing), or with the read's error.
std::optional<std::string> read_regular_file_at(int folder, const std::filesystem::path& name, std::size_t limit);

}  // namespace kestrion::platform

template <>
struct std::is_error_code_enum<kestrion::platform::RefusedFile> : std::true_type {};
