/*
 * Counts the users of a membership through flock: each holder keeps a shared lock, and an
 * exclusive one can be had only when no other holder is left. last_holder asks for it on the
 * holder's own descriptor, membership_in_use on a fresh one. Failures to take the hold do not
 * throw; they leave descriptor_ at -1 and a text in problem_.
 */
#include "voice/membership_hold.hpp"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "voice/call_channel_lock.hpp"

namespace kestrion::voice {
namespace {

constexpr auto hold_attempt_pause = std::chrono::milliseconds(10);

}  // namespace

MembershipHold::MembershipHold(const PublicKey& identity, const Uuid& channel) {
    const auto path = identity_lock_path("membership", identity, channel);
    if (!path) {
        problem_ = "no folder for the membership's lock file";
        return;
    }
    try {
        descriptor_ = open_lock_file(*path, "membership");
    } catch (const std::exception& error) {
        problem_ = error.what();
        return;
    }
    // Other shared holders do not block this lock, only an exclusive one does. It is polled
    // instead of waited for in flock, so that the deadline can end the wait.
    const auto give_up = std::chrono::steady_clock::now() + membership_hold_wait;
    for (;;) {
        if (::flock(descriptor_, LOCK_SH | LOCK_NB) == 0) return;
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= give_up) break;
        std::this_thread::sleep_for(hold_attempt_pause);
    }
    problem_ = std::string("cannot lock the membership's lock file: ") +
               (errno == EWOULDBLOCK ? "another process of this identity kept it" : std::strerror(errno));
    ::close(descriptor_);
    // Makes held() false and keeps the destructor from closing the descriptor again.
    descriptor_ = -1;
}

MembershipHold::~MembershipHold() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

// The conversion to an exclusive lock gives up the shared one first: of two holders ending at once,
// the one that asks second finds the first one's lock gone, and leaves.
bool MembershipHold::last_holder() {
    if (descriptor_ < 0) return false;
    return ::flock(descriptor_, LOCK_EX | LOCK_NB) == 0;
}

bool membership_in_use(const PublicKey& identity, const Uuid& channel) {
    const auto path = identity_lock_path("membership", identity, channel);
    if (!path) return false;
    int descriptor = -1;
    try {
        descriptor = open_lock_file(*path, "membership");
    } catch (const std::exception&) {
        return false;
    }
    // Exclusive, because a shared request would succeed beside the holders it is looking for. Only
    // EWOULDBLOCK counts as use; another error gives false.
    const bool in_use = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return in_use;
}

}  // namespace kestrion::voice
