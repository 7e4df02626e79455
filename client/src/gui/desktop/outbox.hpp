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
#include <unordered_set>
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
    // Where a copy the server stored from an earlier attempt would be, on the server's own timeline:
    // after the conversation's newest message the desktop knew as that attempt began, or anywhere when
    // a page had said the conversation was empty (`began_empty`); and stamped no earlier than
    // `began_stamp`, the earliest `created_at` the server could give it then (none when nothing told).
    std::optional<Uuid> after = std::nullopt;
    bool began_empty = false;
    std::optional<std::int64_t> began_stamp = std::nullopt;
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
    // Its last look found a message of its words that nothing told apart from an older one (its start
    // unknown): the user has been told, and the next "Send again" or "Edit" goes on without a look.
    bool copy_untold = false;

    bool is_file() const { return !file.empty(); }
    // Whether anything tells where its attempt began: without, a copy cannot be told from an older
    // message of the same words.
    bool start_known() const { return after || began_empty || began_stamp; }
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

    // The server's messages that stand for an outgoing one (its send's answer, or a copy found
    // stored): no other outgoing message may take them as its own. Forgotten once nothing is
    // outgoing, as every later message looks for its copy only after what was known when it began.
    void claim(const Uuid& message);
    const std::unordered_set<Uuid>& claimed() const { return claimed_; }

    // Raised by every change of what it holds (a message added, changed or removed, on its way or not),
    // for the one who keeps them on disk and the one who counts them.
    std::uint64_t kept_version() const { return kept_version_; }
    void note_kept_change() { ++kept_version_; }

private:
    void note_order_change();
    const std::unordered_map<Screen, std::vector<const OutgoingMessage*>>& by_conversation() const;

    std::vector<OutgoingMessage> messages_;
    std::unordered_set<Uuid> claimed_;
    std::uint64_t next_number_ = 1;
    std::uint64_t kept_version_ = 0;
    // By conversation, built again after a message was added, removed or moved (which may also move
    // the others in memory).
    mutable std::unordered_map<Screen, std::vector<const OutgoingMessage*>> by_conversation_;
    mutable bool by_conversation_stale_ = true;
};

// The size of a chosen file as it is now; 0 when it cannot be read.
std::uint64_t file_bytes_or_zero(const std::filesystem::path& file);

inline std::int64_t unix_seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// "1 unsent message waits in its conversation", "3 unsent messages wait in their conversations".
std::string kept_messages_text(std::size_t kept);

}  // namespace kestrion::gui
