#pragma once
// Which processes of one identity use its voice membership in one channel. The server lists one
// membership for the identity, whichever of its processes joined it: the desktop's call worker and a
// `publish-video` there share it, and a leave by either drops it under the other (and the server ends a
// screen share with its broadcaster's membership). So each holds a shared lock on one file beside the
// identity for as long as it uses the membership (the kernel lets it go however the process ends), and
// only the last of them to end leaves.

#include <chrono>
#include <optional>
#include <string>

#include "api/final_requests.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"

namespace kestrion::voice {

// A holder deciding its leave keeps the file to itself through the leave, which its bound ends: a
// process that starts meanwhile waits that long, and a little more, before its join.
inline constexpr auto membership_hold_wait = api::final_requests_limit + std::chrono::seconds(3);

class MembershipHold {
public:
    // Takes the shared lock. Without a settings folder, or when the file cannot be opened or the wait
    // runs out, there is no hold: `problem` says why.
    MembershipHold(const PublicKey& identity, const Uuid& channel);
    ~MembershipHold();
    MembershipHold(const MembershipHold&) = delete;
    MembershipHold& operator=(const MembershipHold&) = delete;

    bool held() const { return descriptor_ >= 0; }
    const std::optional<std::string>& problem() const { return problem_; }

    // Whether this process's end is to leave the membership: it is the last process of the identity
    // that holds it. From a true answer on the file stays this process's alone until the process ends,
    // so that a process that starts meanwhile joins after the leave, never before it. Without a hold
    // nothing can be told: the answer is false, and the caller decides.
    bool last_holder();

private:
    int descriptor_ = -1;
    std::optional<std::string> problem_;
};

// For a process that ends the membership without holding it (the desktop, once its call's worker has
// ended): whether a process of the identity holds it now. False when that cannot be told.
bool membership_in_use(const PublicKey& identity, const Uuid& channel);

}  // namespace kestrion::voice
