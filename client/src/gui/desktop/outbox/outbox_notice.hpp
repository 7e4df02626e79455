#pragma once
// What the status line says of the outbox (outbox.hpp), so that it keeps saying what the rows show: a
// count of the messages that did not go, after what became of the last one that was told, if anything.
// The count follows the rows as they change and the line clears at none; what became of a message
// stands while the message shows as not gone, and goes with the next change otherwise. The line is the
// outbox's while it shows the text set here: once anything else has written it, it is left alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrion::gui {

struct OutboxNotice {
    std::string shown = {};                            // the status text as last set from here
    std::string lead = {};                             // what became of a message; empty: the count alone
    std::optional<std::uint64_t> about = std::nullopt;   // the message a failure's lead tells of
    std::size_t kept = 0;                 // the count the text was made with
};

// "{lead}. {count text}.", the lead alone at no count, the count text alone without a lead; nothing
// without either.
std::optional<std::string> outbox_notice_text(const std::string& lead, std::size_t kept);

}  // namespace kestrion::gui
