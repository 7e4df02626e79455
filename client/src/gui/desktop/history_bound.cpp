// How much history stays in memory. The server holds every message; what the desktop keeps of it is
// what the user can look at without asking again: a few thousand of the newest while the view follows
// them, and whatever older pages the user scrolled up to while reading. A channel or conversation not
// shown keeps the same few thousand of its newest in its cache entry.

#include <algorithm>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/message_pages.hpp"

namespace kestrion::gui {

void Desktop::keep_history_at_newest() {
    // An older page on its way goes in front of the oldest message shown: dropping that one would
    // leave a gap between them.
    if (loading_older) return;
    bool dropped = false;
    if (screen.is_channel()) {
        dropped = messages.keep_newest(history_at_newest);
        drop_oldest_cached(message_cache, screen.id, history_at_newest);
    } else if (screen.is_dm()) {
        dropped = dm_messages.keep_newest(history_at_newest);
        drop_oldest_cached(dm_message_cache, screen.id, history_at_newest);
    }
    if (!dropped) return;
    // The server still holds what was dropped: scrolling up asks for it again.
    reached_oldest = false;
    ++shown_messages_version;
}

void Desktop::bound_channel_cache(const Uuid& channel) {
    // The open channel's entry is the page's to bound: its view may be far up in it.
    if (!screen.is_channel(channel)) drop_oldest_cached(message_cache, channel, history_at_newest);
}

void Desktop::bound_dm_cache(const Uuid& conversation) {
    // The open conversation's entry is the page's to bound: its view may be far up in it.
    if (!screen.is_dm(conversation)) drop_oldest_cached(dm_message_cache, conversation, history_at_newest);
    const bool known = std::any_of(dm_conversations.begin(), dm_conversations.end(),
                                   [&](const protocol::DmConversation& listed) { return listed.id == conversation; });
    if (known || std::find(unknown_dm_conversations.begin(), unknown_dm_conversations.end(), conversation) !=
                     unknown_dm_conversations.end())
        return;
    unknown_dm_conversations.push_back(conversation);
    // A stream may name any number of conversations: the oldest named go, but never the open one.
    for (auto oldest = unknown_dm_conversations.begin();
         unknown_dm_conversations.size() > kept_unknown_conversations && oldest != unknown_dm_conversations.end();) {
        if (screen.is_dm(*oldest)) {
            ++oldest;
            continue;
        }
        dm_message_cache.erase(*oldest);
        oldest = unknown_dm_conversations.erase(oldest);
    }
}

void Desktop::forget_known_conversations() {
    std::erase_if(unknown_dm_conversations, [&](const Uuid& conversation) {
        return std::any_of(dm_conversations.begin(), dm_conversations.end(),
                           [&](const protocol::DmConversation& listed) { return listed.id == conversation; });
    });
}

}  // namespace kestrion::gui
