/*
 * Sets the status line from a lead and the outbox's kept count, remembers that text, and later
 * rebuilds it while the status still equals it.
 */
#include "gui/desktop/outbox/outbox_notice.hpp"

#include <fmt/format.h>

#include "gui/desktop/desktop.hpp"

namespace kestrion::gui {

std::optional<std::string> outbox_notice_text(const std::string& lead, std::size_t kept) {
    if (kept == 0) return lead.empty() ? std::nullopt : std::optional(lead);
    if (lead.empty()) return kept_messages_text(kept);
    return fmt::format("{}. {}.", lead, kept_messages_text(kept));
}

void Desktop::tell_about_outbox(std::string lead, std::optional<std::uint64_t> about) {
    const std::size_t kept = outbox.kept();
    status = outbox_notice_text(lead, kept);
    outbox_notice = OutboxNotice{status.value_or(""), std::move(lead), about, kept};
    if (!status) outbox_notice.reset();
}

void Desktop::follow_outbox_count() {
    if (!outbox_notice) return;
    // A status cleared elsewhere differs as well, so it also ends the notice.
    if (status != outbox_notice->shown) {
        outbox_notice.reset();
        return;
    }
    const std::size_t kept = outbox.kept();
    const OutgoingMessage* about = outbox_notice->about ? outbox.find(*outbox_notice->about) : nullptr;
    const bool lead_stands = about != nullptr && about->delivery != Delivery::sending;
    // When the message told of was removed or is sending again, even an unchanged count falls
    // through, so that its lead is dropped.
    if (kept == outbox_notice->kept && (lead_stands || !outbox_notice->about)) return;
    if (lead_stands) {
        // The by-value parameter takes the lead over before the call replaces the notice that held
        // it.
        tell_about_outbox(std::move(outbox_notice->lead), outbox_notice->about);
    } else {
        tell_about_outbox({});
    }
}

}  // namespace kestrion::gui
