#pragma once
// What the user sent that the server has not confirmed: each message on its way and each that did not
// go, in the order its sends go, kept beside the conversation's list of the server's messages until the
// server's copy arrives or the user takes it back. Nothing the user wrote is lost with a failed request.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/desktop/screen.hpp"
#include "protocol/core/uuid.hpp"

namespace kestrion::gui {

enum class Delivery : std::uint8_t {
    sending,       // on its way: its job runs, or it waits for the send before it in its conversation
    failed,        // the server refused it, or it never reached the server
    unconfirmed,   // the server may hold it: its request broke off once sent, or the server failed
    checking,      // may be held: the server's messages are read before its text goes back to the composer
};

struct OutgoingMessage {
    std::uint64_t number = 0;   // unique within the run, rising in the order the sends go
    Screen screen = {};         // the channel or conversation it goes to
    std::string text = {};      // trimmed; empty for a file
    std::filesystem::path file = {};   // empty for typed text
    std::uint64_t file_bytes = 0;   // as the file was when it was chosen
    // Its identity in the files of unsent messages (unsent_records.hpp), given by the outbox when empty.
    std::string attempt = {};
    // What the desktop held of the conversation as the attempt that may be stored began (stored_copy.hpp):
    // the ids of its newest messages, oldest first, and whether they were all the conversation held (an
    // empty one too). A copy of the attempt is none of them, and stands among or after them.
    std::vector<Uuid> seen = {};
    bool seen_whole = false;
    // The earliest `created_at` the server's stamping clock could give a copy, as far as anything told
    // (none when nothing did): it only bounds how far back a look reads, as a clock may be set back.
    std::optional<std::int64_t> began_stamp = std::nullopt;
    // Messages of its words that are not its copy though the desktop did not see them before the attempt:
    // those that other sends of the same words claimed since, and the one the user said was not it.
    std::vector<Uuid> not_its_copy = {};
    // A message of its words that may be its copy, though what the desktop saw cannot tell (it saw nothing
    // of the conversation, or the message stands before all it saw): the user decides.
    std::optional<Uuid> undecided_copy = std::nullopt;
    std::int64_t undecided_copy_at = 0;   // the server's stamp of it
    // When the row says it was written: Unix seconds on the server's stamping clock once an answer has
    // told it, on the desktop's before.
    std::int64_t began_at = 0;
    // The local steady instant its earliest attempt that may be stored began, while this run knows it:
    // the answer to a later post tells the stamping clock at that instant too.
    std::optional<std::chrono::steady_clock::time_point> began_here = std::nullopt;
    Delivery delivery = Delivery::sending;
    std::string failure = {};   // why the last attempt did not go; empty while sending
    // While sending: its job is on its way (otherwise it waits for the one before it); and an earlier
    // attempt may have reached the server, so the job looks for its copy before it posts.
    bool job_running = false;
    bool look_first = false;

    bool is_file() const { return !file.empty(); }
    // Whether the server may hold a copy of it, now or once its request is through.
    bool may_be_stored() const {
        return delivery == Delivery::unconfirmed || delivery == Delivery::checking ||
               (delivery == Delivery::sending && (job_running || look_first));
    }
    // Whether a job that may store it has yet to answer.
    bool answer_due() const { return delivery == Delivery::sending && job_running; }
};

class Outbox {
public:
    // A message after every other, numbered here; returns it.
    OutgoingMessage& add(OutgoingMessage message);
    OutgoingMessage* find(std::uint64_t number);
    // Sent, or taken back by the user; false when it was not there.
    bool remove(std::uint64_t number);
    // A message sent again goes after every other, with a new number, as its send does.
    OutgoingMessage& move_to_end(std::uint64_t number);

    const std::vector<OutgoingMessage>& messages() const { return messages_; }
    bool empty() const { return messages_.empty(); }
    std::size_t count(Delivery delivery) const;
    // The messages that did not go (all but those on their way): what the status line counts.
    std::size_t kept() const { return messages_.size() - count(Delivery::sending); }
    // The messages of one conversation, in order; without walking the others.
    const std::vector<const OutgoingMessage*>& of(const Screen& conversation) const;
    // The conversations that have messages here.
    std::vector<Screen> conversations() const;

    // The server's message `copy` stands for an outgoing message of the conversation (its send's answer, a
    // copy found stored, or one the user took as sent): no other message of the same words may take it as
    // its own, now or after a restart, so each of them keeps it.
    void claim_for_others(const OutgoingMessage& owner, const Uuid& copy);

    // Raised by every change of what it holds (a message added, changed or removed, on its way or not),
    // for the one who keeps them on disk and the one who counts them.
    std::uint64_t kept_version() const { return kept_version_; }
    void note_kept_change() { ++kept_version_; }

private:
    void note_order_change();
    const std::unordered_map<Screen, std::vector<const OutgoingMessage*>>& by_conversation() const;

    std::vector<OutgoingMessage> messages_;
    std::uint64_t next_number_ = 1;
    std::uint64_t kept_version_ = 0;
    // By conversation, built again after a message was added, removed or moved (which may also move
    // the others in memory).
    mutable std::unordered_map<Screen, std::vector<const OutgoingMessage*>> by_conversation_;
    mutable bool by_conversation_stale_ = true;
};

// Whether two outgoing messages could take each other's copy: of one conversation, with the same text
// and the same file name.
bool same_words(const OutgoingMessage& one, const OutgoingMessage& other);

// The size of a chosen file as it is now; 0 when it cannot be read.
std::uint64_t file_bytes_or_zero(const std::filesystem::path& file);

inline std::int64_t unix_seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// "1 unsent message waits in its conversation", "3 unsent messages wait in their conversations".
std::string kept_messages_text(std::size_t kept);

}  // namespace kestrion::gui
