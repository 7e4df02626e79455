#pragma once
// Which of the server's messages is its copy of one of the user's outgoing messages (outbox.hpp): a
// message whose answer was lost, or that the server failed after storing, stands in a list that a page,
// the sync or the long poll brought, or in the pages read back before it is sent again. Where a copy can
// be is judged on the server's own timeline: the order of its messages, and the `created_at` it stamps
// them with. Neither the Date of its replies nor the desktop's clock tells anything of that timeline:
// either may run apart from the clock that stamps, by any amount, and change from one reply to the next.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gui/desktop/outbox.hpp"
#include "protocol/core/uuid.hpp"

namespace kestrion::gui {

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
    // an attachment of the file's name and no text), not in `claimed`, and after the start of its
    // attempt: after its `after` where the list holds that, else stamped no earlier than its
    // `began_stamp`; anywhere in a list that neither bounds (the whole conversation came after a start
    // in an empty one, and nothing tells an unknown start). Null when there is none.
    const Record* find(const OutgoingMessage& message, const std::unordered_set<Uuid>& claimed) const {
        const auto& by_key = message.is_file() ? files_ : texts_;
        const std::string file_name = message.is_file() ? message.file.filename().string() : std::string();
        const auto candidates = by_key.find(message.is_file() ? std::string_view(file_name) : message.text);
        if (candidates == by_key.end()) return nullptr;
        constexpr std::int64_t unbounded = std::numeric_limits<std::int64_t>::min();
        std::size_t from = 0;
        std::int64_t earliest = message.began_stamp.value_or(unbounded);
        // The list's own order places the copy exactly, even where the server's clock was set back since.
        if (const auto cursor = position_of(message.after)) {
            from = *cursor + 1;
            earliest = unbounded;
        }
        for (const std::size_t at : candidates->second) {
            const Record& record = list_[at];
            if (at >= from && record.created_at >= earliest && !claimed.contains(record.id)) return &record;
        }
        return nullptr;
    }

    // Whether the list reaches back past the start of `message`'s attempt: to its `after`, or to a
    // message stamped before any copy of it can be; `reaches_oldest`: nothing lies before the list.
    // Without either bound only the conversation's start ends a look back.
    bool reaches_start_of(const OutgoingMessage& message, bool reaches_oldest) const {
        if (reaches_oldest || position_of(message.after)) return true;
        return message.began_stamp && !list_.empty() && list_.front().created_at < *message.began_stamp;
    }

private:
    std::optional<std::size_t> position_of(const std::optional<Uuid>& message) const {
        if (!message) return std::nullopt;
        const auto found = positions_.find(*message);
        return found == positions_.end() ? std::nullopt : std::optional(found->second);
    }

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
