// The outbox in the result loop: what a send's answer or failure does to its message, the copies of
// uncertain messages found in the lists, and the file that keeps what did not go for the next start.
#include <fmt/format.h>

#include "gui/desktop/desktop.hpp"

namespace kestrion::gui {
namespace {

// These words go into the saved records and are compared again in message_of: with a changed word,
// records saved before would no longer be restored.
constexpr std::string_view channel_place = "channel";
constexpr std::string_view dm_place = "dm";
constexpr const char* on_its_way_at_close = "it was still on its way when Kestrion closed";

// The start of the status line about a message that did not go.
std::string what_became_of(const OutgoingMessage& message, bool maybe_stored) {
    if (message.is_file()) {
        return fmt::format("{} {}", message.file.filename().string(),
                           maybe_stored ? "may not have been sent" : "was not sent");
    }
    return maybe_stored ? "Message may not have been sent" : "Message not sent";
}

// The answer to a message still being sent is unknown when the record is written, so it is
// recorded as maybe stored, with the closing as its failure. Owner and attempt are left unset
// here.
UnsentMessageRecord record_of(const OutgoingMessage& message, const std::string& server) {
    const bool on_its_way = message.delivery == Delivery::sending;
    return {.server = server,
            .place = std::string(message.screen.is_channel() ? channel_place : dm_place),
            .conversation = message.screen.id,
            .text = message.text,
            .file = message.file.string(),
            .after = message.after,
            .began_at = message.began_at,
            .maybe_stored = on_its_way || message.delivery == Delivery::unconfirmed,
            .failure = on_its_way ? on_its_way_at_close : message.failure};
}

// The reverse of record_of, except that nothing comes back as sending: a message is either
// unconfirmed or failed. A record with an unknown place gives nothing.
std::optional<OutgoingMessage> message_of(const UnsentMessageRecord& record) {
    Screen screen;
    if (record.place == channel_place) {
        screen = Screen::Channel(record.conversation);
    } else if (record.place == dm_place) {
        screen = Screen::Dm(record.conversation);
    } else {
        return std::nullopt;
    }
    // A message is either text or a file, so a record with both or with neither is refused.
    if (record.text.empty() == record.file.empty()) return std::nullopt;
    return OutgoingMessage{.screen = screen,
                           .text = record.text,
                           .file = record.file,
                           .file_bytes = record.file.empty() ? 0 : file_bytes_or_zero(record.file),
                           .after = record.after,
                           .began_at = record.began_at,
                           .delivery = record.maybe_stored ? Delivery::unconfirmed : Delivery::failed,
                           .failure = record.failure};
}

}  // namespace

// Does nothing when the message has already left the outbox, so a late failure does not touch the
// status line.
void Desktop::keep_unsent(const SendFailure& failure, const std::string& reason) {
    OutgoingMessage* message = outbox.find(failure.outgoing);
    if (message == nullptr) return;
    message->delivery = failure.maybe_stored ? Delivery::unconfirmed : Delivery::failed;
    message->failure = reason;
    // The message was changed through a pointer, so the outbox has to be told. The status comes
    // after, so that its summary of kept messages includes this one.
    outbox.note_kept_change();
    status = fmt::format("{}: {}. {}.", what_became_of(*message, failure.maybe_stored), reason,
                         kept_messages_text(outbox.kept()));
}

// Takes a message out of the outbox once its send is answered. Other kinds of result leave the
// number at 0, which stands for no outgoing message, and end at the check below.
void Desktop::settle_outgoing(const ResultData& result) {
    SentFor sent_for;
    Uuid stored;
    if (const auto* sent = std::get_if<ResultData::MessageSent>(&result.value)) {
        sent_for = sent->sent_for;
        stored = sent->message.id;
    } else if (const auto* direct = std::get_if<ResultData::DmMessage>(&result.value)) {
        sent_for = direct->sent_for;
        stored = direct->message.id;
    }
    if (sent_for.outgoing == 0 || !outbox.remove(sent_for.outgoing)) return;
    // Marks the stored copy as spoken for. Of two messages "ok", one answered and one uncertain,
    // the uncertain one would otherwise find the first one's copy in confirm_stored_copies and be
    // dropped as sent. With an empty outbox there is no message left to confuse.
    if (!outbox.empty()) outbox.claim(stored);
    if (sent_for.found_stored) status = "The message had reached the server after all, so it was not sent again";
}

// Works in two passes: matches are collected first, because removing a message while walking the
// outbox would disturb the walk.
void Desktop::confirm_stored_copies() {
    if (outbox.count(Delivery::unconfirmed) == 0) return;
    const std::string own_key = own_public_key();
    std::vector<std::pair<std::uint64_t, Uuid>> confirmed;
    for (const OutgoingMessage& message : outbox.messages()) {
        // While a twin is on its way, a copy found could be the twin's, so the message stays
        // uncertain until a later call.
        if (message.delivery != Delivery::unconfirmed || outbox.twin_on_its_way(message)) continue;
        const auto take = [&](const auto& list) {
            if (const auto* copy = stored_copy(list.records(), message, own_key, outbox.claimed())) {
                confirmed.emplace_back(message.number, copy->id);
            }
        };
        // The open conversation is looked up in the live lists, the others in the caches; a
        // message whose conversation is in neither stays unconfirmed.
        if (message.screen == screen) {
            if (screen.is_channel()) take(messages);
            if (screen.is_dm()) take(dm_messages);
        } else if (message.screen.is_channel()) {
            if (const auto entry = message_cache.find(message.screen.id); entry != message_cache.end()) take(entry->second);
        } else if (const auto entry = dm_message_cache.find(message.screen.id); entry != dm_message_cache.end()) {
            take(entry->second);
        }
    }
    for (const auto& [number, copy] : confirmed) {
        // Two uncertain messages of the same text may have found the same copy: the first takes it.
        if (outbox.claimed().contains(copy)) continue;
        // Removed before the claim, so the last message to go leaves an empty outbox and claims
        // nothing.
        outbox.remove(number);
        if (!outbox.empty()) outbox.claim(copy);
    }
}

// Writes the outbox as a whole, not just what changed, and skips the write when the kept version
// is the one last handled, unless the caller insists.
void Desktop::save_unsent_messages(bool even_if_unchanged) {
    if (!even_if_unchanged && outbox.kept_version() == saved_outbox_version) return;
    // Those on their way too: should the desktop end without its close (a crash, SIGKILL), they come
    // back at the next start as messages that may not have been sent.
    std::vector<UnsentMessageRecord> records;
    for (const OutgoingMessage& message : outbox.messages()) records.push_back(record_of(message, server_url));
    try {
        replace_unsent_messages(server_url, records);
        saved_outbox_version = outbox.kept_version();
    } catch (const std::exception& error) {
        status = fmt::format("Could not keep the unsent messages for the next start: {}", error.what());
        // Not tried again every frame: the next change tries again.
        saved_outbox_version = outbox.kept_version();
    }
}

// Puts this server's saved messages back into the outbox. Records that message_of refuses are
// passed over and not counted in the status line.
void Desktop::restore_unsent_messages() {
    std::size_t restored = 0;
    for (UnsentMessageRecord& record : load_unsent_messages()) {
        if (record.server != server_url) continue;   // another server's desktop keeps those
        if (auto message = message_of(record)) {
            outbox.add(std::move(*message));
            ++restored;
        }
    }
    // Taken after the additions, so restoring alone does not make the next save write the same
    // messages again.
    saved_outbox_version = outbox.kept_version();
    if (restored == 0) return;
    status = restored == 1 ? std::string("1 unsent message from the last session waits in its conversation")
                           : fmt::format("{} unsent messages from the last session wait in their conversations",
                                         restored);
}

}  // namespace kestrion::gui
