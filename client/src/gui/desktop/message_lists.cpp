// The one way into a channel's or a conversation's list of messages, and the pages on their way. The
// list shown is a copy of the cache entry made as the user arrived; each change goes to both alike, so
// they stay one list held twice, and the paging flags of the view follow the list shown.

#include <algorithm>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/stream_health.hpp"

namespace kestrion::gui {
namespace {

bool same_page(const PageRequest& held, const PageRequest& asked) {
    // A newest page read in the background serves as well as the screen's own; the screen's own
    // (which also marks the channel read) does not wait on a background one.
    if (asked.background) return held.conversation == asked.conversation && held.before == asked.before;
    return held == asked;
}

}  // namespace

ListChange Desktop::change_channel_messages(const Uuid& channel,
                                            const std::function<ListChange(ChannelMessages&)>& change) {
    ListChange made = change(message_cache[channel]);
    if (screen.is_channel(channel)) {
        made = change(messages);
        if (made.changed) ++shown_messages_version;
        reached_oldest = messages.reaches_oldest();
    }
    bound_channel_cache(channel);
    note_list_change(Screen::Channel(channel), made);
    return made;
}

ListChange Desktop::change_dm_messages(const Uuid& conversation,
                                       const std::function<ListChange(DirectMessages&)>& change) {
    ListChange made = change(dm_message_cache[conversation]);
    if (screen.is_dm(conversation)) {
        made = change(dm_messages);
        if (made.changed) ++shown_messages_version;
        reached_oldest = dm_messages.reaches_oldest();
    }
    bound_dm_cache(conversation);
    note_list_change(Screen::Dm(conversation), made);
    return made;
}

void Desktop::add_sent_message(const Uuid& channel, const protocol::Message& message) {
    change_channel_messages(channel, [&](ChannelMessages& list) { return list.add_unjoined(message); });
}

void Desktop::notice_direct_stream_breaks() {
    const StreamReport report = live_updates.direct_messages_health->report();
    if (report.failures > direct_stream_failures_seen) {
        direct_stream_failures_seen = report.failures;
        for (auto& [conversation, list] : dm_message_cache) list.lose_stream();
        dm_messages.lose_stream();
        direct_stream_reread_due = true;
    }
    if (direct_stream_reread_due && report.phase == StreamPhase::open) {
        direct_stream_reread_due = false;
        reread_direct_messages();
    }
}

bool Desktop::page_in_flight(const PageRequest& page) const {
    return std::any_of(pages_in_flight.begin(), pages_in_flight.end(),
                       [&](const PageRequest& held) { return same_page(held, page); });
}

void Desktop::page_started(const PageRequest& page) {
    pages_in_flight.push_back(page);
    if (is_older_page_shown(page)) loading_older = true;
}

void Desktop::page_ended(const PageRequest& page) {
    const auto found = std::find(pages_in_flight.begin(), pages_in_flight.end(), page);
    if (found != pages_in_flight.end()) pages_in_flight.erase(found);
    // Older pages come one at a time; first pages may come by the thousand (every conversation's).
    if (page.before) show_paging_of_open_list();
}

bool Desktop::is_older_page_shown(const PageRequest& page) const {
    return page.before.has_value() && page.conversation == screen;
}

void Desktop::show_paging_of_open_list() {
    if (screen.is_channel()) {
        reached_oldest = messages.reaches_oldest();
    } else if (screen.is_dm()) {
        reached_oldest = dm_messages.reaches_oldest();
    }
    loading_older = std::any_of(pages_in_flight.begin(), pages_in_flight.end(),
                                [&](const PageRequest& page) { return is_older_page_shown(page); });
}

}  // namespace kestrion::gui
