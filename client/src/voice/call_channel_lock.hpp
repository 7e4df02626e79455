#pragma once
// Tells other processes of this user that a voice call of one identity runs in one channel: the call
// worker holds an advisory lock on a small file for its life, and the kernel lets it go however the
// worker ends, a kill included. A screen share of the same identity in that channel looks at the lock
// to know whether the call's worker keeps the channel's keys or it must.

#include <filesystem>
#include <optional>

#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"

namespace kestrion::voice {

// Beside the identity file, which every process of the identity reads, whatever started it: a runtime
// folder would not do, as a terminal's command and the desktop's worker may be given different ones (or
// one none). None when the settings folder is not known.
std::optional<std::filesystem::path> call_lock_path(const PublicKey& identity, const Uuid& channel);

// A lock file of `identity` about `channel`, named `kind`, in the folder of the call's lock.
std::optional<std::filesystem::path> identity_lock_path(const char* kind, const PublicKey& identity,
                                                        const Uuid& channel);

// Opens (creating it 0600, and its folder) a lock file; throws Error "cannot open the {what}'s lock file: ...".
int open_lock_file(const std::filesystem::path& path, const char* what);

class CallChannelLock {
public:
    // Takes the lock, waiting out another process's short look at it. Throws Error when the file cannot
    // be opened, or when another call holds it.
    explicit CallChannelLock(const std::filesystem::path& path);
    ~CallChannelLock();
    CallChannelLock(const CallChannelLock&) = delete;
    CallChannelLock& operator=(const CallChannelLock&) = delete;

private:
    int descriptor_;
};

enum class CallPresence { none, running, unknown };

// Whether a process holds the lock at `path` now; unknown when the file cannot be opened or locked.
CallPresence call_presence(const std::filesystem::path& path);

}  // namespace kestrion::voice
