#pragma once
// Files that hold the desktop module's bytes for the dynamic loader to map. The anonymous file is the
// usual one: nothing is left on disk and no other process can reach it. Where a seccomp policy refuses
// anonymous files, the bytes go to a private file instead, in a folder that only this user can write,
// and the file and its folder go as soon as the loader has mapped it.

#include <filesystem>
#include <optional>
#include <span>

namespace kestrion::app {

// An anonymous, close-on-exec file holding `bytes`; none when the system refuses to make one (errno
// then tells why). Throws std::system_error when the bytes cannot be written.
std::optional<int> anonymous_module_file(std::span<const unsigned char> bytes);

class PrivateModuleFile {
public:
    // Writes `bytes` to a new file in a new 0700 folder inside `parent`. `parent` must be a folder of
    // this user that no one else may write to: otherwise another user could swap the file before it is
    // loaded. Throws Error naming `parent` and the reason.
    PrivateModuleFile(const std::filesystem::path& parent, std::span<const unsigned char> bytes);
    PrivateModuleFile(const PrivateModuleFile&) = delete;
    PrivateModuleFile& operator=(const PrivateModuleFile&) = delete;
    // Removes the file and its folder; a mapping of the file stays valid.
    ~PrivateModuleFile();

    const std::filesystem::path& path() const { return path_; }

private:
    void remove() noexcept;

    std::filesystem::path folder_;
    std::filesystem::path path_;
};

}  // namespace kestrion::app
