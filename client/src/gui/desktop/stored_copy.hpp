#pragma once
// Which of the server's messages is its copy of one of the user's outgoing messages (outbox.hpp): a
// message whose answer was lost, or that the server failed after storing, stands in a list that a page,
// the sync or the long poll brought, or in the pages read back before it is sent again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gui/desktop/outbox.hpp"
#include "protocol/core/uuid.hpp"

namespace kestrion::gui {

// How much earlier than its attempt's start a copy may be dated. Where the attempt's place in the list
// is known (after a message, or in a conversation a page had found empty), the place bounds the look,
// and the time only keeps out a message of the same text written elsewhere well before (and allows for
// a start a file from an older desktop dated by its own clock). Without a place only the time tells an
// older message of the same text from the copy: the start is on the server's clock, which the estimate
// never runs ahead of and trails by at most a second and a reply's way back.
inline constexpr std::int64_t placed_copy_slack_seconds = 10 * 60;
inline constexpr std::int64_t unplaced_copy_slack_seconds = 2;

inline std::int64_t earliest_copy_at(const OutgoingMessage& message) {
    const bool placed = message.after || message.began_empty;
    return message.began_at - (placed ? placed_copy_slack_seconds : unplaced_copy_slack_seconds);
}

// The user's own messages of a list (oldest first), by text and by file name, for finding the copies of
// many outgoing messages in one pass. The list must outlive it, unchanged.
template <typename Record>
class CopyFinder {
public:
    CopyFinder(const std::vector<Record>& list, std::string_view own_key) : list_(list) {
        for (std::size_t at = 0; at < list.size(); ++at) {
            const Record& record = list[at];
            positions_.emplace(record.id, at);
            if (record.sender_key != own_key) continue;
            if (!record.attachment) {
                texts_[record.content].push_back(at);
            } else if (record.content.empty()) {
                files_[record.attachment->filename].push_back(at);
            }
        }
    }

    // The first message of the list that is the server's copy of `message`: of the same text (or with
    // an attachment of the file's name and no text), after the message's `after` (the whole list when
    // `after` is not in it, as it is older than all of it), dated no earlier than earliest_copy_at, and
    // not in `claimed`. Null when there is none.
    const Record* find(const OutgoingMessage& message, const std::unordered_set<Uuid>& claimed) const {
        const auto& by_key = message.is_file() ? files_ : texts_;
        const std::string file_name = message.is_file() ? message.file.filename().string() : std::string();
        const auto candidates = by_key.find(message.is_file() ? std::string_view(file_name) : message.text);
        if (candidates == by_key.end()) return nullptr;
        std::size_t from = 0;
        if (message.after) {
            if (const auto found = positions_.find(*message.after); found != positions_.end()) from = found->second + 1;
        }
        const std::int64_t earliest = earliest_copy_at(message);
        for (const std::size_t at : candidates->second) {
            const Record& record = list_[at];
            if (at >= from && record.created_at >= earliest && !claimed.contains(record.id)) return &record;
        }
        return nullptr;
    }

    // Whether the list reaches back past the start of `message`'s attempt: to its `after`, or to a
    // message dated before any copy of it can be; `reaches_oldest`: nothing lies before the list.
    bool reaches_start_of(const OutgoingMessage& message, bool reaches_oldest) const {
        if (reaches_oldest) return true;
        if (message.after && positions_.contains(*message.after)) return true;
        return !list_.empty() && list_.front().created_at < earliest_copy_at(message);
    }

private:
    const std::vector<Record>& list_;
    std::unordered_map<Uuid, std::size_t> positions_;
    std::unordered_map<std::string_view, std::vector<std::size_t>> texts_;
    std::unordered_map<std::string_view, std::vector<std::size_t>> files_;
};

template <typename Record>
const Record* stored_copy(const std::vector<Record>& list, const OutgoingMessage& message, std::string_view own_key,
                          const std::unordered_set<Uuid>& claimed) {
    return CopyFinder<Record>(list, own_key).find(message, claimed);
}

}  // namespace kestrion::gui
