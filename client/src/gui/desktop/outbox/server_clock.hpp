#pragma once
// The clock the server stamps its messages with (their `created_at`), as the answers to the user's own
// posts tell it, for placing an attempt to send on the server's timeline where no list of the
// conversation does (stored_copy.hpp). A post answered at the local steady instant S was stamped T
// while it was on its way, so the clock read at least T then and reads at least T + (now - S) now: the
// estimate never runs ahead of the clock that stamps, and trails it by at most a post's way there and
// back, or by as far as that clock has been set back. A reply's Date header tells nothing of that clock: it may come from another machine's clock, a
// proxy's, or none.

#include <chrono>
#include <cstdint>
#include <optional>

namespace kestrion::gui {

class ServerClock {
public:
    // The stamp of the server's answer to a post, and when the answer came.
    void saw_stamp(std::int64_t stamp_seconds, std::chrono::steady_clock::time_point answered);
    // Unix seconds on the stamping clock at the local steady instant `at`, rounded down; none until a
    // post was answered.
    std::optional<std::int64_t> at(std::chrono::steady_clock::time_point at) const;

private:
    // The stamping clock's Unix time, in milliseconds, less the steady clock's at the same moment: the
    // smallest any answer told, so that the estimate only ever errs early, whatever node or step of
    // the clock stamped the answers (one running ahead would rule out what was stamped before it).
    std::optional<std::int64_t> offset_ms_;
};

}  // namespace kestrion::gui
