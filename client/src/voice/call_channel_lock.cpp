/*
 * Uses flock on a file named after the identity and channel to show that a call is running.
 * CallChannelLock keeps an exclusive lock for as long as its descriptor is open, and call_presence
 * probes the same file with a shared one. Neither waits inside the kernel: both ask without
 * blocking, and only the constructor retries.
 */
#include "voice/call_channel_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/user_dirs.hpp"
#include "protocol/core/base64.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::voice {
namespace {

// A share's look at the lock holds it for a few microseconds; the call asks this often before it takes
// the lock for another call's.
constexpr int lock_attempts = 50;
// 50 attempts with 2 ms pauses give a holder about 100 ms to let go.
constexpr auto lock_attempt_pause = std::chrono::milliseconds(2);
constexpr mode_t lock_file_mode = 0600;

}  // namespace

// A folder that cannot be created is not reported here, because the open then fails and gives the
// reason. O_CLOEXEC matters for the lock too: a started program that inherited the descriptor
// would keep the lock alive after this process closed it.
int open_lock_file(const std::filesystem::path& path, const char* what) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, lock_file_mode);
    if (descriptor < 0) {
        throw Error(std::string("cannot open the ") + what + "'s lock file: " + std::strerror(errno));
    }
    return descriptor;
}

// The base64url alphabet has no "/", so the encoded key stays within one file name.
std::optional<std::filesystem::path> identity_lock_path(const char* kind, const PublicKey& identity,
                                                        const Uuid& channel) {
    const auto config = platform::user_config_dir();
    if (!config) return std::nullopt;
    return *config / "Kestrion" / "Kestrion" / "config" /
           (std::string("kestrion-") + kind + "-" + base64url_encode(identity) + "-" + channel.to_string() + ".lock");
}

std::optional<std::filesystem::path> call_lock_path(const PublicKey& identity, const Uuid& channel) {
    return identity_lock_path("call", identity, channel);
}

CallChannelLock::CallChannelLock(const std::filesystem::path& path) : descriptor_(open_lock_file(path, "call")) {
    for (int attempt = 0; attempt < lock_attempts; ++attempt) {
        if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) return;
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        std::this_thread::sleep_for(lock_attempt_pause);
    }
    // The reason is taken before close, which may change errno. The close is done by hand because
    // a constructor that throws runs no destructor.
    const std::string reason = errno == EWOULDBLOCK ? "another call holds it" : std::strerror(errno);
    ::close(descriptor_);
    throw Error("cannot lock the call's lock file: " + reason);
}

CallChannelLock::~CallChannelLock() { ::close(descriptor_); }

CallPresence call_presence(const std::filesystem::path& path) {
    int descriptor = -1;
    try {
        descriptor = open_lock_file(path, "call");
    } catch (const std::exception&) {
        return CallPresence::unknown;
    }
    CallPresence presence = CallPresence::unknown;
    // Shared, so that two probes at once do not take each other for a call; only an exclusive
    // holder makes this fail with EWOULDBLOCK. A lock gained here goes with the close below.
    if (::flock(descriptor, LOCK_SH | LOCK_NB) == 0) {
        presence = CallPresence::none;
    } else if (errno == EWOULDBLOCK) {
        presence = CallPresence::running;
    }
    ::close(descriptor);
    return presence;
}

}  // namespace kestrion::voice
