#pragma once
// What the desktop keeps of a message list a server sends: no more than it asked for, and only the
// messages of the conversation it asked about. A server that ignores the limit or mixes in another
// channel's messages can then neither fill the memory and slow every frame nor put words in the wrong
// conversation.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "protocol/core/uuid.hpp"
#include "protocol/records/channel_records.hpp"
#include "protocol/records/dm_records.hpp"

namespace kestrion::gui {

// The messages one page of a channel or conversation asks for.
inline constexpr std::uint8_t message_page_size = 20;

// While a conversation's view is at its newest message it keeps this many of its newest messages, so
// that a window left open on a busy channel stops growing; the older ones come back page by page when
// the user scrolls up to them.
inline constexpr std::size_t kept_messages_at_newest = 3000;

// A channel's page read in the background (the periodic sync, the start-up prefetch) gives up after
// this long: it is not for the screen shown, and the next round asks again.
inline constexpr std::chrono::milliseconds default_background_page_limit{10'000};

// The conversations a stream names that the conversation list does not hold: the messages of this many
// of them, the latest named, are kept until the list catches up.
inline constexpr std::size_t kept_unknown_conversations = 16;

inline const Uuid& conversation_of(const protocol::Message& message) { return message.channel_id; }
inline const Uuid& conversation_of(const protocol::DmMessage& message) { return message.conversation_id; }

// A page (time order, oldest first) as kept: the messages of `conversation`, at most the `limit`
// newest of them, the last ones of the list.
template <typename Record>
std::vector<Record> kept_page(std::vector<Record> page, const Uuid& conversation,
                              std::size_t limit = message_page_size) {
    std::erase_if(page, [&](const Record& record) { return conversation_of(record) != conversation; });
    if (page.size() > limit) page.erase(page.begin(), page.end() - static_cast<std::ptrdiff_t>(limit));
    return page;
}

// A page as the desktop keeps it, and whether the server sent as many as were asked for: judged on
// what it sent, before any message of another conversation was dropped, since a page shortened by
// those does not reach the start of the conversation.
template <typename Record>
struct SentPage {
    std::vector<Record> kept;
    bool sent_full = false;
};

template <typename Record>
SentPage<Record> sent_page(std::vector<Record> page, const Uuid& conversation, std::size_t limit = message_page_size) {
    const bool full = page.size() >= limit;
    return {kept_page(std::move(page), conversation, limit), full};
}

// A long poll's answer as kept: the messages of `channel`, at most the first `limit`, so that the next
// poll, asking after the last one kept, goes on from there without a gap.
inline std::vector<protocol::Message> kept_live_messages(std::vector<protocol::Message> messages, const Uuid& channel,
                                                         std::size_t limit) {
    std::erase_if(messages, [&](const protocol::Message& message) { return message.channel_id != channel; });
    if (messages.size() > limit) messages.resize(limit);
    return messages;
}

// The entry of `conversation` in a cache of lists, when it has one, keeps its newest `kept` messages.
template <typename List>
void drop_oldest_cached(std::unordered_map<Uuid, List>& cache, const Uuid& conversation, std::size_t kept) {
    if (const auto entry = cache.find(conversation); entry != cache.end()) entry->second.keep_newest(kept);
}

}  // namespace kestrion::gui
