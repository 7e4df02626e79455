#pragma once
// The desktop's part that keeps what the user sent until the server has it: the outbox, its file,
// and what the result loop and the status line know of them (outbox_results.cpp, unsent_keeping.cpp).

#include <cstdint>
#include <optional>
#include <unordered_set>

#include "gui/desktop/outbox/outbox.hpp"
#include "gui/desktop/outbox/outbox_notice.hpp"
#include "gui/desktop/screen.hpp"
#include "gui/desktop/outbox/server_clock.hpp"
#include "gui/desktop/outbox/unsent_file_state.hpp"

namespace kestrion::gui {

struct OutboxState {
    // The user's messages on their way, and those that did not go, beside the conversations' lists.
    Outbox outbox;
    // The file that keeps the outbox for the next start (unsent-messages).
    UnsentFileState unsent;
    // The outbox as its waiting sends were last started and its copies last looked for, and the
    // conversations whose lists changed since: only those are looked through again.
    std::uint64_t sends_started_version = 0;
    std::uint64_t copies_confirmed_version = 0;
    std::unordered_set<Screen> outbox_lists_changed;
    // The status line while it tells of the outbox (outbox_notice.hpp).
    std::optional<OutboxNotice> outbox_notice;
    // The clock the server stamps messages with, as the answers to the user's posts tell it: where an
    // attempt that no list places begins on the server's timeline.
    ServerClock server_clock;
};

}  // namespace kestrion::gui
