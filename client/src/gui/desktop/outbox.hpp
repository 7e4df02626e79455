#pragma once
// What the user sent that the server has not confirmed: each message on its way and each that did not
// go, in the order it was sent, kept beside the conversation's list of the server's messages until the
// server's copy arrives or the user takes it back. Nothing the user wrote is lost with a failed request.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "gui/desktop/screen.hpp"
#include "protocol/core/uuid.hpp"

namespace kestrion::gui {

enum class Delivery : std::uint8_t {
    sending,       // a job is on its way with it
    failed,        // the server refused it, or it never reached the server
    unconfirmed,   // its request broke off once sent: the server may hold it
};

struct OutgoingMessage {
    std::uint64_t number = 0;   // unique within the run, rising in sending order
    Screen screen;              // the channel or conversation it goes to
    std::string text;           // trimmed; empty for a file
    std::filesystem::path file;   // empty for typed text
    std::uint64_t file_bytes = 0;   // as the file was when it was chosen
    // Where a copy the server stored from an earlier attempt would be: after the conversation's newest
    // message the desktop knew as that attempt began (none known: anywhere), and not before its start.
    std::optional<Uuid> after;
    std::int64_t began_at = 0;   // Unix seconds
    Delivery delivery = Delivery::sending;
    std::string failure;   // why the last attempt did not go; empty while sending

    bool is_file() const { return !file.empty(); }
};

class Outbox {
public:
    // A message after every other, numbered here; returns it.
    OutgoingMessage& add(OutgoingMessage message);
    OutgoingMessage* find(std::uint64_t number);
    // Sent, or taken back by the user; false when it was not there.
    bool remove(std::uint64_t number);

    const std::vector<OutgoingMessage>& messages() const { return messages_; }
    bool empty() const { return messages_.empty(); }
    std::size_t count(Delivery delivery) const;
    // The messages that did not go (failed or unconfirmed): what a status line counts.
    std::size_t kept() const { return messages_.size() - count(Delivery::sending); }
    // Whether another message for the same place with the same text or file is on its way: a copy of
    // one of them cannot be told from a copy of the other until it answers.
    bool twin_on_its_way(const OutgoingMessage& message) const;

    // The server's messages that stand for an outgoing one (its send's answer, or a copy found
    // stored): no other outgoing message may take them as its own. Forgotten once nothing is
    // outgoing, as every later message looks for its copy only after what was known when it began.
    void claim(const Uuid& message);
    const std::unordered_set<Uuid>& claimed() const { return claimed_; }

    // Raised by every change of what it holds (a message added, changed or removed, on its way or not),
    // for the one who keeps them on disk.
    std::uint64_t kept_version() const { return kept_version_; }
    void note_kept_change() { ++kept_version_; }

private:
    std::vector<OutgoingMessage> messages_;
    std::unordered_set<Uuid> claimed_;
    std::uint64_t next_number_ = 1;
    std::uint64_t kept_version_ = 0;
};

// The size of a chosen file as it is now; 0 when it cannot be read.
std::uint64_t file_bytes_or_zero(const std::filesystem::path& file);

inline std::int64_t unix_seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// How far from the desktop's clock the server's may be for a stored copy to count as one from an
// attempt: a copy dated earlier than this before the attempt began belongs to an older message.
inline constexpr std::int64_t stored_copy_clock_slack_seconds = 10 * 60;

// The first message of `list` (oldest first) that is the server's copy of `message`: the user's own
// (`own_key`), of the same text (or with an attachment of the file's name and no text), after the
// message's `after` (the whole list when `after` is not in it, as it is older than all of it), dated no
// earlier than its start less the clock slack, and not in `claimed`. Null when there is none. Without
// an `after` (nothing of the conversation was known as the attempt began) nothing tells an older
// message of the same text from a copy dated early by the server's clock: only a copy dated from the
// start on counts, so that an older message never takes an unsent one's place (at worst the message is
// sent twice, where the user sees both).
template <typename Record>
const Record* stored_copy(const std::vector<Record>& list, const OutgoingMessage& message, const std::string& own_key,
                          const std::unordered_set<Uuid>& claimed) {
    auto from = list.begin();
    if (message.after) {
        for (auto at = list.begin(); at != list.end(); ++at) {
            if (at->id == *message.after) from = at + 1;
        }
    }
    const std::string file_name = message.file.filename().string();
    for (auto at = from; at != list.end(); ++at) {
        if (at->sender_key != own_key || claimed.contains(at->id)) continue;
        const std::int64_t slack = message.after ? stored_copy_clock_slack_seconds : 0;
        if (at->created_at < message.began_at - slack) continue;
        const bool same = message.is_file() ? at->attachment && at->attachment->filename == file_name && at->content.empty()
                                            : !at->attachment && at->content == message.text;
        if (same) return &*at;
    }
    return nullptr;
}

// "1 unsent message waits in its conversation", "3 unsent messages wait in their conversations".
std::string kept_messages_text(std::size_t kept);

}  // namespace kestrion::gui
