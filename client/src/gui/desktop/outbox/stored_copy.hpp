#pragma once
// Which of the server's messages is its copy of one of the user's outgoing messages (outbox.hpp): a
// message whose answer was lost, or that the server failed after storing, stands in a list that a page,
// the sync or the long poll brought, or in the pages read back before it is sent again.
//
// What the rule knows is what the desktop itself saw as the attempt began (`OutgoingMessage::seen`): a
// message of the user's with the same words (or file) that is none of those, that stands among or after
// them in the server's order, and that no other send of those words claimed (`not_its_copy`), came with
// the attempt or after it, wherever the server's stamps put it: in the newest message's second with a
// smaller id, from a clock set back, from another node. The server promises nothing of its stamps, so
// they never decide which message is the copy; they only bound how far back a look reads.
//
// What it asks the user: where what the desktop saw cannot decide (it saw nothing of the conversation,
// or the message of those words stands before all that it saw), the message is a copy only if the user
// says so (`CopyVerdict::may_be_copy`); nothing is sent again or taken as sent without them.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "gui/desktop/outbox/outbox.hpp"
#include "protocol/core/uuid.hpp"

namespace kestrion::gui {

// How far before the earliest stamp a copy could have on a clock that runs right a look still reads: a
// stamping clock set back (an NTP step, a node of another time), whose copy sorts before all the desktop saw.
constexpr std::chrono::seconds clock_step_allowance = std::chrono::hours(24);

template <typename Record>
struct CopyVerdict {
    const Record* copy = nullptr;          // its copy: the message was sent
    const Record* may_be_copy = nullptr;   // for the user to decide: the newest such message
};

// A look for the copy of one outgoing message through a conversation's messages, page by page from the
// newest back (each page oldest first, older than every page before it); or through one list that holds
// them all at once; the pages must outlive it, unchanged. `taken`: copies that other outgoing messages
// took in the same pass.
template <typename Record>
class CopyLook {
public:
    CopyLook(const OutgoingMessage& message, std::string_view own_key, const std::unordered_set<Uuid>& taken)
        : message_(message),
          own_key_(own_key),
          file_name_(message.is_file() ? message.file.filename().string() : std::string()),
          seen_(message.seen.begin(), message.seen.end()),
          not_its_copy_(message.not_its_copy.begin(), message.not_its_copy.end()) {
        not_its_copy_.insert(taken.begin(), taken.end());
        if (message.began_stamp) read_back_to_ = *message.began_stamp - clock_step_allowance.count();
    }

    // Reads one page; `reaches_oldest`: nothing lies before it.
    void read(const std::vector<Record>& page, bool reaches_oldest) {
        for (auto record = page.rbegin(); record != page.rend() && !copy_; ++record) {
            if (seen_.contains(record->id)) {
                // What stands after a message the desktop saw came after the attempt began.
                if (!pending_.empty()) copy_ = pending_.back();
            } else if (is_candidate(*record)) {
                pending_.push_back(&*record);
            }
        }
        const bool past_bound = read_back_to_ && !page.empty() && page.front().created_at < *read_back_to_;
        // Where the desktop saw the whole conversation, any message of its words it did not see decides.
        done_ = copy_ || (message_.seen_whole && !pending_.empty()) || reaches_oldest || past_bound;
    }

    // Whether the pages read so far tell all a look can.
    bool done() const { return done_; }

    CopyVerdict<Record> verdict() const {
        if (copy_) return {.copy = copy_};
        if (pending_.empty()) return {};
        // Nothing of the conversation was unseen then: whatever is unseen now came after.
        if (message_.seen_whole) return {.copy = pending_.back()};
        return {.may_be_copy = pending_.front()};
    }

private:
    bool is_candidate(const Record& record) const {
        if (record.sender_key != own_key_ || not_its_copy_.contains(record.id)) return false;
        if (message_.is_file()) return record.attachment && record.content.empty() && record.attachment->filename == file_name_;
        return !record.attachment && record.content == message_.text;
    }

    const OutgoingMessage& message_;
    std::string_view own_key_;
    std::string file_name_;
    std::unordered_set<Uuid> seen_;
    // Its own claims, and what others took in the same pass.
    std::unordered_set<Uuid> not_its_copy_;
    std::optional<std::int64_t> read_back_to_;
    // The candidates read so far, newest first, that nothing the desktop saw stands before yet.
    std::vector<const Record*> pending_;
    const Record* copy_ = nullptr;
    bool done_ = false;
};

// The verdict of one list that holds the conversation's newest messages (oldest first).
template <typename Record>
CopyVerdict<Record> copy_in(const std::vector<Record>& list, const OutgoingMessage& message, std::string_view own_key,
                            const std::unordered_set<Uuid>& taken = {}) {
    CopyLook<Record> look(message, own_key, taken);
    look.read(list, true);
    return look.verdict();
}

// What the desktop saw of a conversation as an attempt begins: the ids of `list`'s newest messages, at
// most `seen_kept`, and whether they are the whole conversation (`reaches_oldest`: the list holds its start).
constexpr std::size_t seen_kept = 100;

template <typename Record>
void note_seen(OutgoingMessage& message, const std::vector<Record>& list, bool reaches_oldest) {
    const std::size_t from = list.size() > seen_kept ? list.size() - seen_kept : 0;
    message.seen.clear();
    for (std::size_t at = from; at < list.size(); ++at) message.seen.push_back(list[at].id);
    message.seen_whole = reaches_oldest && from == 0;
    // Those already in what it saw need no claim.
    std::erase_if(message.not_its_copy, [&](const Uuid& claimed) {
        return std::find(message.seen.begin(), message.seen.end(), claimed) != message.seen.end();
    });
}

}  // namespace kestrion::gui
