/*
 * Keeps outgoing messages in a vector in send order, finds them by a number given on adding, and
 * remembers which server messages are already claimed. Adding and removing also raise the kept
 * version, by which others notice a change. The free functions measure a file and word the count
 * of unsent messages.
 */
#include "gui/desktop/outbox.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

namespace kestrion::gui {

OutgoingMessage& Outbox::add(OutgoingMessage message) {
    // Any number the caller set is overwritten, so numbers keep rising and are not reused after a
    // removal.
    message.number = next_number_++;
    note_kept_change();
    messages_.push_back(std::move(message));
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
    messages_.erase(found);
    // Claims matter only between outgoing messages, so they go with the last one.
    if (messages_.empty()) claimed_.clear();
    return true;
}

std::size_t Outbox::count(Delivery delivery) const {
    return static_cast<std::size_t>(std::count_if(messages_.begin(), messages_.end(),
                                                  [&](const OutgoingMessage& message) { return message.delivery == delivery; }));
}

bool Outbox::twin_on_its_way(const OutgoingMessage& message) const {
    return std::any_of(messages_.begin(), messages_.end(), [&](const OutgoingMessage& other) {
        return other.number != message.number && other.delivery == Delivery::sending && other.screen == message.screen &&
               other.text == message.text && other.file.filename() == message.file.filename();
    });
}

std::uint64_t file_bytes_or_zero(const std::filesystem::path& file) {
    std::error_code unknown;
    const auto size = std::filesystem::file_size(file, unknown);
    // An unreadable file gives 0 through the error code instead of an exception; an empty file
    // gives 0 too.
    return unknown ? 0 : size;
}

void Outbox::claim(const Uuid& message) { claimed_.insert(message); }

std::string kept_messages_text(std::size_t kept) {
    if (kept == 1) return "1 unsent message waits in its conversation";
    return fmt::format("{} unsent messages wait in their conversations", kept);
}

}  // namespace kestrion::gui
