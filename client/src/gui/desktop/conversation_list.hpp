#pragma once
// A channel's or a conversation's messages as the desktop holds them: in the order of (time, id), each
// message once, and knowing which stretch of the server's history they are. The server answers pages
// (the newest, the ones before a message), long polls (the ones after a message) and sends (one
// message), at any moment and in any order; every one of them goes into the list through this type,
// so that no road into a list can leave a gap the user cannot scroll into, put a newer message before
// an older one, or claim the oldest message is there when no page said so.
//
// The list holds a joined part: messages known to follow one another on the server with nothing in
// between, from its oldest one up to the newest joined one. Messages after that one are unjoined: a
// send's answer, which may have others' messages before it that no page brought yet. A page joins the
// list when it shares a message with the joined part, or when it was asked right before or right after
// a joined message; a newest page that does not join either replaces the list (its older messages
// then come back page by page from the new front) or is left for the long poll, which asks for what
// lies between, to bring.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gui/desktop/id_set.hpp"
#include "protocol/core/uuid.hpp"

namespace kestrion::gui {

// The place of a message in a list's order.
struct MessageKey {
    std::int64_t created_at = 0;
    Uuid id;
    auto operator<=>(const MessageKey&) const = default;
};

template <typename Record>
MessageKey key_of(const Record& record) {
    return {record.created_at, record.id};
}

// Keeps the first record of each id, then sorts stably by creation time, then id.
template <typename Record>
std::vector<Record> first_of_each_id_sorted(std::vector<Record> records) {
    std::unordered_set<Uuid> seen;
    seen.reserve(records.size());
    std::vector<Record> kept;
    kept.reserve(records.size());
    for (Record& record : records) {
        if (seen.insert(record.id).second) kept.push_back(std::move(record));
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Record& left, const Record& right) { return key_of(left) < key_of(right); });
    return kept;
}

// What a newest page that does not join the list does to it.
enum class UnjoinedPage {
    replaces,   // the list becomes the page: a list nobody reads, or a conversation just opened
    is_left,    // the list stays: the long poll of the channel shown asks for what lies between
};

// What one change did to a list.
struct ListChange {
    bool joined = false;     // the messages given are now part of the list
    std::size_t added = 0;   // messages the list did not hold before
    bool changed = false;    // the list's messages differ from before
};

template <typename Record>
class ConversationList {
public:
    ConversationList() = default;
    // A list holding exactly `stretch`, every message joined, as the pages that brought it left it.
    explicit ConversationList(std::vector<Record> stretch, bool reaches_oldest = false)
        : records_(first_of_each_id_sorted(std::move(stretch))),
          known_(true),
          follows_stream_(true),
          reaches_oldest_(reaches_oldest) {
        if (!records_.empty()) joined_through_ = key_of(records_.back());
    }

    const std::vector<Record>& records() const { return records_; }
    auto begin() const { return records_.begin(); }
    auto end() const { return records_.end(); }
    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    const Record& front() const { return records_.front(); }
    const Record& back() const { return records_.back(); }
    const Record& operator[](std::size_t index) const { return records_[index]; }

    // A page has placed the list in the server's history (an empty one: the conversation was empty).
    bool known() const { return known_; }
    // A page said that nothing lies before the oldest message held.
    bool reaches_oldest() const { return reaches_oldest_; }
    // The newest joined message: what a long poll asks after. None when nothing is joined.
    std::optional<Uuid> cursor() const {
        if (!joined_through_) return std::nullopt;
        return joined_through_->id;
    }
    // The message the next older page is asked before: the oldest held, when it is joined and a page
    // has not said it is the oldest of all.
    std::optional<Uuid> older_page_before() const {
        if (reaches_oldest_ || !front_is_joined()) return std::nullopt;
        return records_.front().id;
    }

    // The newest page of at most `limit` messages, as received (its count is taken before its
    // duplicates go). A shorter one is the whole history and joins anything, unless `sent_full`: the
    // server sent a whole page, of which messages of another conversation were dropped. The page's
    // copy of a message held replaces the held one.
    ListChange join_newest_page(std::vector<Record> page, std::size_t limit, UnjoinedPage unjoined,
                                bool sent_full = false) {
        const bool whole = !sent_full && (page.size() < limit || page.empty());
        // Nothing of this conversation, and more before it: nothing to place the list by.
        if (page.empty() && !whole) return {};
        page = first_of_each_id_sorted(std::move(page));
        if (whole || !joined_through_ || shares_joined_message(page)) {
            // With nothing joined (nothing known, or the conversation was empty) the page starts the
            // list; unjoined messages before it may have others' messages between them and it.
            if (!whole && !joined_through_) {
                drop_before(key_of(page.front()));
                reaches_oldest_ = false;
            }
            if (whole) reaches_oldest_ = true;
            known_ = true;
            follows_stream_ = true;
            return joined_with(std::move(page), Copy::incoming);
        }
        // Older than every message held: an answer that newer ones overtook.
        if (unjoined == UnjoinedPage::is_left || (!records_.empty() && key_of(page.back()) < key_of(records_.front())))
            return {};
        std::erase_if(records_, [&](const Record& held) { return key_of(held) <= *joined_through_; });
        drop_before(key_of(page.front()));
        joined_through_.reset();
        reaches_oldest_ = false;
        follows_stream_ = true;
        ListChange change = joined_with(std::move(page), Copy::incoming);
        change.changed = true;
        return change;
    }

    // The page of at most `limit` messages asked before `before`: it joins only while that message is
    // still the oldest held and joined (the list may have lost its front or been replaced since).
    // `sent_full` as for the newest page.
    ListChange join_older_page(const Uuid& before, std::vector<Record> page, std::size_t limit,
                               bool sent_full = false) {
        if (!front_is_joined() || records_.front().id != before) return {};
        const bool whole = !sent_full && page.size() < limit;
        ListChange change = merge(first_of_each_id_sorted(std::move(page)), Copy::held);
        change.joined = true;
        if (whole) reaches_oldest_ = true;
        return change;
    }

    // A long poll's answer: the messages after `after` (none: a poll without a cursor, which answers
    // the newest at once), at most `limit` of them. It joins when `after` is a joined message.
    ListChange join_after(const std::optional<Uuid>& after, std::vector<Record> answer, std::size_t limit) {
        if (!after) return join_newest_page(std::move(answer), limit, UnjoinedPage::is_left);
        if (!holds_joined(*after)) return {};
        return joined_with(first_of_each_id_sorted(std::move(answer)), Copy::held);
    }

    // A message whose neighbours on the server are unknown (the answer of one's own send): shown in
    // its place, and joined once a page or a poll brings what lies before it.
    ListChange add_unjoined(Record record) { return merge({std::move(record)}, Copy::held); }

    // A message from a stream that hands over every new message in order: once a newest page placed
    // the list, and while the stream has not broken since, it follows the newest joined one.
    ListChange add_newest(Record record) {
        if (!known_ || !follows_stream_) return add_unjoined(std::move(record));
        return joined_with({std::move(record)}, Copy::held);
    }

    // The stream add_newest follows broke off: what it brings from now on may have missed messages
    // before it, until a newest page joins the list again.
    void lose_stream() { follows_stream_ = false; }
    // No break of the stream lies between the list and now: what the stream brings joins it.
    bool follows_stream() const { return follows_stream_; }

    // Keeps the newest `kept` messages; the server still holds the others, so older pages may bring
    // them again. Tells whether any went.
    bool keep_newest(std::size_t kept) {
        if (records_.size() <= kept) return false;
        records_.erase(records_.begin(), records_.end() - static_cast<std::ptrdiff_t>(kept));
        reaches_oldest_ = false;
        return true;
    }

    // Forgets everything: nothing is known any more.
    void clear() { *this = ConversationList(); }

private:
    enum class Copy { held, incoming };   // whose copy of a message both hold stays

    bool front_is_joined() const {
        return !records_.empty() && joined_through_ && key_of(records_.front()) <= *joined_through_;
    }

    bool holds_joined(const Uuid& id) const {
        if (!joined_through_) return false;
        if (joined_through_->id == id) return true;
        return std::any_of(records_.begin(), records_.end(), [&](const Record& held) {
            return held.id == id && key_of(held) <= *joined_through_;
        });
    }

    bool shares_joined_message(const std::vector<Record>& page) const {
        IdSet ids;
        for (const Record& record : page) ids.insert(record.id);
        return std::any_of(records_.begin(), records_.end(), [&](const Record& held) {
            return key_of(held) <= *joined_through_ && ids.contains(held.id);
        });
    }

    void drop_before(const MessageKey& front) {
        std::erase_if(records_, [&](const Record& held) { return key_of(held) < front; });
    }

    // Merges `incoming`, which is known to follow on from the joined part: the joined part then
    // reaches its newest message.
    ListChange joined_with(std::vector<Record> incoming, Copy copy) {
        const std::optional<MessageKey> newest =
            incoming.empty() ? std::nullopt : std::optional(key_of(incoming.back()));
        ListChange change = merge(std::move(incoming), copy);
        change.joined = true;
        if (newest && (!joined_through_ || *newest > *joined_through_)) joined_through_ = newest;
        return change;
    }

    // `incoming` is sorted and has each id once; its messages go into their places.
    ListChange merge(std::vector<Record> incoming, Copy copy) {
        ListChange change;
        if (incoming.empty()) return change;
        IdSet incoming_ids;
        for (const Record& record : incoming) incoming_ids.insert(record.id);
        IdSet both;
        std::size_t held_too = 0;
        for (const Record& held : records_) {
            if (!incoming_ids.contains(held.id)) continue;
            both.insert(held.id);
            ++held_too;
        }
        if (copy == Copy::incoming) {
            if (held_too != 0)
                std::erase_if(records_, [&](const Record& held) { return both.contains(held.id); });
        } else {
            std::erase_if(incoming, [&](const Record& record) { return both.contains(record.id); });
        }
        change.added = copy == Copy::incoming ? incoming.size() - held_too : incoming.size();
        change.changed = !incoming.empty();
        insert_sorted(std::move(incoming));
        return change;
    }

    void insert_sorted(std::vector<Record> incoming) {
        if (incoming.empty()) return;
        const auto by_key = [](const Record& left, const Record& right) { return key_of(left) < key_of(right); };
        const auto middle = static_cast<std::ptrdiff_t>(records_.size());
        const bool after_all = records_.empty() || by_key(records_.back(), incoming.front());
        records_.insert(records_.end(), std::make_move_iterator(incoming.begin()),
                        std::make_move_iterator(incoming.end()));
        if (!after_all) std::inplace_merge(records_.begin(), records_.begin() + middle, records_.end(), by_key);
    }

    std::vector<Record> records_;
    std::optional<MessageKey> joined_through_;
    bool known_ = false;
    bool follows_stream_ = false;
    bool reaches_oldest_ = false;
};

}  // namespace kestrion::gui
