/*
 * Holds outgoing messages in one vector in send order, with an index by conversation built from it
 * on demand. Adding, removing and moving mark the index stale, and the next lookup by conversation
 * rebuilds it. The same changes raise the kept version, as does recording that a server message
 * belongs to another send of the same words.
 */
#include "gui/desktop/outbox/outbox.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "gui/desktop/outbox/unsent_records.hpp"

namespace kestrion::gui {
namespace {

// `of` returns a reference, so a conversation without messages needs an empty list that outlives
// the call.
const std::vector<const OutgoingMessage*> none;

}  // namespace

OutgoingMessage& Outbox::add(OutgoingMessage message) {
    message.number = next_number_++;
    // An attempt id that is already set is kept, so the message keeps its identity in the files of
    // unsent messages.
    if (message.attempt.empty()) message.attempt = new_attempt_id();
    note_kept_change();
    note_order_change();
    messages_.push_back(std::move(message));
    // The reference points into the vector: a later add, removal or move may leave it dangling.
    return messages_.back();
}

OutgoingMessage* Outbox::find(std::uint64_t number) {
    const auto found = std::find_if(messages_.begin(), messages_.end(),
                                    [&](const OutgoingMessage& message) { return message.number == number; });
    return found == messages_.end() ? nullptr : &*found;
}

bool Outbox::remove(std::uint64_t number) {
    const auto found = std::find_if(messages_.begin(), messages_.end(),
                                    [&](const OutgoingMessage& message) { return message.number == number; });
    if (found == messages_.end()) return false;
    note_kept_change();
    note_order_change();
    messages_.erase(found);
    return true;
}

// The number must belong to a message held here. With messages 1, 2, 3 and 4 as the next number,
// moving 1 leaves 2, 3, 4; the attempt id stays the same.
OutgoingMessage& Outbox::move_to_end(std::uint64_t number) {
    const auto found = std::find_if(messages_.begin(), messages_.end(),
                                    [&](const OutgoingMessage& message) { return message.number == number; });
    OutgoingMessage moved = std::move(*found);
    messages_.erase(found);
    note_kept_change();
    note_order_change();
    moved.number = next_number_++;
    messages_.push_back(std::move(moved));
    return messages_.back();
}

std::size_t Outbox::count(Delivery delivery) const {
    return static_cast<std::size_t>(std::count_if(messages_.begin(), messages_.end(),
                                                  [&](const OutgoingMessage& message) { return message.delivery == delivery; }));
}

const std::unordered_map<Screen, std::vector<const OutgoingMessage*>>& Outbox::by_conversation() const {
    if (by_conversation_stale_) {
        by_conversation_.clear();
        // The index holds pointers into `messages_`, so any change that shifts or reallocates the
        // vector must call `note_order_change`. Walking the vector in order keeps each
        // conversation's list in send order.
        for (const OutgoingMessage& message : messages_) by_conversation_[message.screen].push_back(&message);
        by_conversation_stale_ = false;
    }
    return by_conversation_;
}

const std::vector<const OutgoingMessage*>& Outbox::of(const Screen& conversation) const {
    // `by_conversation()` must run first, as it may rebuild the map whose `end()` is compared
    // below.
    const auto found = by_conversation().find(conversation);
    return found == by_conversation_.end() ? none : found->second;
}

std::vector<Screen> Outbox::conversations() const {
    std::vector<Screen> found;
    // The order follows the hash map, not the order of sending.
    for (const auto& [conversation, messages] : by_conversation()) found.push_back(conversation);
    return found;
}

void Outbox::note_order_change() { by_conversation_stale_ = true; }

std::uint64_t file_bytes_or_zero(const std::filesystem::path& file) {
    std::error_code unknown;
    const auto size = std::filesystem::file_size(file, unknown);
    return unknown ? 0 : size;
}

bool same_words(const OutgoingMessage& one, const OutgoingMessage& other) {
    // Only the file name counts, not its folder: a/x.png and b/x.png match when screen and text
    // do.
    return one.screen == other.screen && one.text == other.text && one.file.filename() == other.file.filename();
}

void Outbox::claim_for_others(const OutgoingMessage& owner, const Uuid& copy) {
    bool changed = false;
    for (OutgoingMessage& message : messages_) {
        if (message.number == owner.number || !same_words(message, owner)) continue;
        // A copy already noted is skipped, so repeating a claim neither grows the list nor raises
        // the kept version.
        if (std::find(message.not_its_copy.begin(), message.not_its_copy.end(), copy) != message.not_its_copy.end()) continue;
        message.not_its_copy.push_back(copy);
        changed = true;
    }
    if (changed) note_kept_change();
}

std::string kept_messages_text(std::size_t kept) {
    if (kept == 1) return "1 unsent message waits in its conversation";
    return fmt::format("{} unsent messages wait in their conversations", kept);
}

}  // namespace kestrion::gui
