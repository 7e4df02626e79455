// The results about servers, channels, channel messages and direct messages. Results for a place the
// user has left are dropped without a word.

#include <algorithm>
#include <limits>

#include "api/endpoint_paths.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/message_pages.hpp"

namespace kestrion::gui {
namespace {

// Applies the answers of background jobs to the desktop's state, one overload for each kind of
// result. A server list can lead to a selection, a channel list to an opened channel, and the
// newest page of the shown channel to a long poll, whose answers start the next poll. Message
// pages are joined to the lists already held through change_channel_messages and
// change_dm_messages. The generation counter, raised when the selected server disappears, keeps
// answers of an earlier poll from touching the current one.
template <typename Record>
bool holds_id(const std::vector<Record>& list, const Uuid& id) {
    return std::any_of(list.begin(), list.end(), [&](const Record& record) { return record.id == id; });
}

}  // namespace

// Prefers the server of the last location while it is still listed, otherwise takes the first one.
// With an empty list nothing is selected.
void Desktop::select_server_automatically() {
    // The user who went elsewhere before the list came stays there: the server is selected all the same.
    constexpr auto opened = RestoreTarget::Opened::at_start;
    if (last_location) {
        const auto entry = std::find_if(servers.begin(), servers.end(),
                                        [&](const auto& server) { return server.id == last_location->server; });
        if (entry != servers.end()) {
            select_server(entry->id, opened);
            return;
        }
    }
    if (!servers.empty()) select_server(servers.front().id, opened);
}

void Desktop::on_result(ResultData::Servers&& result) {
    // Has to run before the move: afterwards `servers` no longer holds the old list, and the
    // result no longer holds the new one.
    leave_servers_gone(result.servers);
    servers = std::move(result.servers);
    servers_listed = true;
    if (!selected_server) select_server_automatically();
}

void Desktop::on_result(ResultData::Channels&& result) {
    if (selected_server != result.server) return;
    channels = std::move(result.channels);
    // Without a restore target for this server only the list is refreshed, so a channel list read
    // again later does not move the user.
    if (!restore_target || restore_target->server != result.server) return;
    // Copied and cleared before anything is opened: a target serves one channel list, even when
    // the screen check below ends the matter.
    const RestoreTarget target = *restore_target;
    restore_target.reset();
    // Only over the Home screen the choice of the server left: a page or conversation the user went to
    // meanwhile is where they stay.
    if (screen != Screen::Home()) return;
    auto is_text = [](const protocol::Channel& channel) { return channel.kind == "text"; };
    if (target.channel) {
        const auto named = std::find_if(channels.begin(), channels.end(), [&](const protocol::Channel& channel) {
            return channel.id == *target.channel && is_text(channel);
        });
        if (named != channels.end()) {
            open_channel(named->id);
            return;
        }
    }
    // Reached also when the remembered channel is gone or is no longer a text channel. A server
    // without text channels leaves the Home screen standing.
    const auto first_text = std::find_if(channels.begin(), channels.end(), is_text);
    if (first_text != channels.end()) open_channel(first_text->id);
}

void Desktop::on_result(ResultData::Messages&& result) {
    // No `before` value stands for the newest page. Older pages name theirs, and background pages
    // add a true, so each ending names the request it belongs to.
    page_ended(PageRequest{Screen::Channel(result.channel), std::nullopt});
    // A page that came after the user left is kept all the same: going back shows it at once.
    change_channel_messages(result.channel, [&](ChannelMessages& list) {
        return list.join_newest_page(result.page, message_page_size, UnjoinedPage::replaces, result.sent_full);
    });
    if (!screen.is_channel(result.channel)) return;
    const auto entry = std::find_if(channels.begin(), channels.end(),
                                    [&](const protocol::Channel& channel) { return channel.id == result.channel; });
    // Cleared only with the channel on screen; a page that arrives after the user left does not
    // mark the channel as read here.
    if (entry != channels.end()) entry->unread_count = 0;
    watch_channel(result.channel, messages.cursor());
}

void Desktop::on_result(ResultData::MessageSent&& result) { add_sent_message(result.channel, result.message); }

void Desktop::on_result(ResultData::OlderMessages&& result) {
    page_ended(PageRequest{Screen::Channel(result.channel), result.before});
    change_channel_messages(result.channel, [&](ChannelMessages& list) {
        return list.join_older_page(result.before, result.page, message_page_size, result.sent_full);
    });
}

void Desktop::on_result(ResultData::OlderDmMessages&& result) {
    page_ended(PageRequest{Screen::Dm(result.conversation), result.before});
    change_dm_messages(result.conversation, [&](DirectMessages& list) {
        return list.join_older_page(result.before, result.page, message_page_size, result.sent_full);
    });
}

void Desktop::on_result(ResultData::DmConversations&& result) {
    // The ids are taken out first, because the conversations are moved away before the job that
    // needs the ids starts.
    std::vector<Uuid> ids;
    ids.reserve(result.conversations.size());
    for (const auto& conversation : result.conversations) ids.push_back(conversation.id);
    apply_dm_conversations(std::move(result.conversations));
    start_dm_first_pages_job(std::move(ids));
}

void Desktop::apply_dm_conversations(std::vector<protocol::DmConversation> conversations) {
    dm_conversations = std::move(conversations);
    forget_known_conversations();
}

void Desktop::on_result(ResultData::DmMessagesByConversation&& result) {
    for (auto& [conversation, page] : result.pages) {
        page_ended(PageRequest{Screen::Dm(conversation), std::nullopt});
        change_dm_messages(conversation, [&](DirectMessages& list) {
            return list.join_newest_page(page, message_page_size, UnjoinedPage::replaces,
                                         result.sent_full.contains(conversation));
        });
    }
}

void Desktop::on_result(ResultData::PrefetchedMessages&& result) {
    for (auto& [channel, page] : result.pages) {
        apply_background_page(channel, std::move(page), result.sent_full.contains(channel));
    }
}

// Shared by the prefetch and the periodic sync. Unlike the page of an opened channel, it resets no
// unread count and starts no long poll itself.
void Desktop::apply_background_page(const Uuid& channel, std::vector<protocol::Message> page, bool sent_full) {
    page_ended(PageRequest{Screen::Channel(channel), std::nullopt, true});
    // The shown channel's long poll asks for what lies between its list and a page that does not join.
    const UnjoinedPage unjoined = screen.is_channel(channel) ? UnjoinedPage::is_left : UnjoinedPage::replaces;
    change_channel_messages(channel, [&](ChannelMessages& list) {
        return list.join_newest_page(page, message_page_size, unjoined, sent_full);
    });
}

void Desktop::on_result(ResultData::LiveMessages&& result) {
    // Whichever channel it was for, the poll answers again.
    withdraw_note(NoteOf::channel_poll);
    // An answer of an earlier generation or for another channel stops here, since watched_channel
    // and long_poll_stop may by now belong to a newer poll.
    if (result.generation != generation || !screen.is_channel(result.channel)) return;
    watched_channel.reset();
    long_poll_stop.reset();
    const ListChange made = change_channel_messages(result.channel, [&](ChannelMessages& list) {
        return list.join_after(result.cursor, result.messages, kestrion::api::long_poll_message_limit);
    });
    // An answer that added nothing to the list stays silent, but the poll still goes on below.
    if (made.added != 0) sound_event();
    // An answer that no longer joins (the list was replaced meanwhile) is asked again from the list.
    if (messages.known()) watch_channel(result.channel, messages.cursor());
}

void Desktop::on_result(ResultData::DmMessage&& result) {
    const protocol::DmMessage& message = result.message;
    const bool own = message.sender_key == own_public_key();
    const ListChange made = change_dm_messages(message.conversation_id,
                                               [&](DirectMessages& list) { return list.add_newest(message); });
    // With nothing added there is no read mark, no sound and no unread count, so a message is not
    // counted again.
    if (made.added == 0) return;
    if (screen.is_dm(message.conversation_id)) {
        start_dm_read_mark_job(message.conversation_id);
        if (!own) sound_event();
        return;
    }
    if (own) return;
    const auto conversation =
        std::find_if(dm_conversations.begin(), dm_conversations.end(),
                     [&](const protocol::DmConversation& known) { return known.id == message.conversation_id; });
    if (conversation != dm_conversations.end()) {
        // A count of 3 becomes 4, but the largest value stays as it is: one more step would wrap
        // to 0 and make the conversation look read.
        if (conversation->unread_count != std::numeric_limits<std::uint64_t>::max()) ++conversation->unread_count;
    } else {
        // There is no entry to count the message on, so the conversation list is asked for again.
        refresh_dms();
    }
    sound_event();
}

void Desktop::on_result(ResultData::LiveServers&& result) {
    leave_servers_gone(result.servers);
    servers = std::move(result.servers);
    servers_listed = true;
    if (!selected_server) {
        select_server_automatically();
        return;
    }
    const Uuid selected = *selected_server;
    if (std::any_of(servers.begin(), servers.end(), [&](const auto& server) { return server.id == selected; })) {
        // The selection stands, so only its channels are read again; the screen and the open
        // messages are left alone.
        start_channel_list_job(selected);
        return;
    }
    // The selected server has gone (deleted, left, or the user was removed), and what was said of it.
    selected_server.reset();
    withdraw_note(NoteOf::server_action);
    forget_server_lists();
    messages.clear();
    ++shown_messages_version;
    end_long_poll();
    // If the generation was 7 it is now 8, and a late LiveMessages or WatchFailed that carries 7
    // no longer matches.
    ++generation;
    // The old screen goes into the history before it is replaced, and Home is not pushed onto
    // itself. Home must be showing before the next selection, because a restored channel is opened
    // only over it.
    if (screen != Screen::Home()) {
        leave_channel_screen();
        history.push_back(screen);
        screen = Screen::Home();
    }
    select_server_automatically();
}

void Desktop::on_result(ResultData::WatchFailed&& result) {
    // A failure of an earlier generation must not clear the current poll or put up a note about
    // it. No new poll is started from here.
    if (result.generation != generation) return;
    watched_channel.reset();
    long_poll_stop.reset();
    say_note(NoteOf::channel_poll, std::move(result.text), result.failure);
}

void Desktop::on_result(ResultData::DmStarted&& result) {
    // Copied first, because the conversation may be moved into the list before open_dm needs its
    // id. An entry already listed is kept as it is, with its unread count, instead of being added
    // twice.
    const Uuid id = result.conversation.id;
    if (!holds_id(dm_conversations, id)) dm_conversations.push_back(std::move(result.conversation));
    open_dm(id);
}

}  // namespace kestrion::gui
