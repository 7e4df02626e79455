#include "identity/identity.hpp"

#include <cerrno>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include "identity/stored_identity.hpp"
#include "platform/regular_file.hpp"
#include "platform/user_dirs.hpp"
#include "protocol/core/base64.hpp"
#include "protocol/core/error.hpp"

namespace kestrion {
namespace {

constexpr std::size_t seed_size = 32;
constexpr mode_t identity_file_mode = 0600;
// A real identity file is about 60 bytes; anything far larger is not one.
constexpr std::size_t max_identity_file_bytes = 64 * 1024;

// Text that held the secret is zeroed before its memory is given back.
struct WipeOnExit {
    std::string& text;
    ~WipeOnExit() { sodium_memzero(text.data(), text.size()); }
};

[[noreturn]] void throw_os_error(const std::string& what, const std::filesystem::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

void write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw_os_error("cannot write", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Reads the file into a wiping buffer with the descriptor alone: a stream library keeps its own buffer,
// which would hold the secret text after it is freed. The decoded seed is wiped on the way out too.
SigningKey read_identity(const std::filesystem::path& path) {
    // A FIFO or a device in the file's place must end the start with an error, not stall it.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) throw_os_error("cannot read", path);
    struct stat metadata {};
    if (::fstat(fd.get(), &metadata) != 0) throw_os_error("cannot read", path);
    // A folder is left to the read below, which reports the system's own "Is a directory".
    if (!S_ISDIR(metadata.st_mode) && !S_ISREG(metadata.st_mode)) {
        throw std::system_error(platform::RefusedFile::not_regular, "cannot read " + path.string());
    }
    SecretBuffer content(max_identity_file_bytes + 1);  // sized once: never reallocated
    std::size_t length = 0;
    while (length < content.size()) {
        const ssize_t count = ::read(fd.get(), content.data() + length, content.size() - length);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw_os_error("cannot read", path);  // a folder ends here: "Is a directory"
        }
        if (count == 0) break;
        length += static_cast<std::size_t>(count);
    }
    if (length > max_identity_file_bytes) throw Error("invalid identity");

    const StoredIdentity stored =
        stored_identity_from_json(std::string_view(reinterpret_cast<const char*>(content.data()), length));
    Bytes decoded = base64url_decode(stored.secret);
    const SecretBuffer seed(decoded);
    sodium_memzero(decoded.data(), decoded.size());
    if (seed.size() != seed_size) throw Error("invalid identity");
    return SigningKey::from_seed(std::span<const std::uint8_t, seed_size>(seed.data(), seed_size));
}

// Writes the new identity beside its final place and links it in without replacing anything.
// Returns false when another process created the file first.
bool publish_new_identity(const std::filesystem::path& path, const SigningKey& key) {
    const std::filesystem::path temporary = path.string() + ".new-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(randombytes_random());
    std::string content = stored_identity_to_json({base64url_encode(key.seed().span())});
    const WipeOnExit wipe_content{content};

    {
        FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, identity_file_mode));
        if (fd.get() < 0) throw_os_error("cannot create", temporary);
        try {
            write_all(fd.get(), content, temporary);
            if (::fsync(fd.get()) != 0) throw_os_error("cannot write", temporary);
        } catch (...) {
            ::unlink(temporary.c_str());
            throw;
        }
    }
    const int linked = ::link(temporary.c_str(), path.c_str());
    const int link_errno = errno;
    ::unlink(temporary.c_str());
    if (linked == 0) return true;
    if (link_errno == EEXIST) return false;
    errno = link_errno;
    throw_os_error("cannot create", path);
}

}  // namespace

std::filesystem::path identity_path() {
    const auto config = platform::user_config_dir();
    if (!config) throw Error("no user config directory");
    return *config / "Kestrion" / "Kestrion" / "config" / "identity.json";
}

SigningKey load_or_create(const std::filesystem::path& path) {
    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) == 0) return read_identity(path);
    if (errno != ENOENT) throw_os_error("cannot read", path);

    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    SigningKey key = SigningKey::generate();
    if (publish_new_identity(path, key)) return key;
    return read_identity(path);  // created by a concurrent first start: use that one
}

}  // namespace kestrion
