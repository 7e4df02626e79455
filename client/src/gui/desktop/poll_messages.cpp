// The results about servers, channels, channel messages and direct messages. Results for a place the
// user has left are dropped without a word.

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "gui/desktop/append_absent.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/message_pages.hpp"

namespace kestrion::gui {
namespace {

template <typename Record>
bool holds_id(const std::vector<Record>& list, const Uuid& id) {
    return std::any_of(list.begin(), list.end(), [&](const Record& record) { return record.id == id; });
}

template <typename Record>
void add_if_absent(std::vector<Record>& list, const Record& record) {
    if (!holds_id(list, record.id)) list.push_back(record);
}

template <typename Record>
std::optional<Uuid> last_id(const std::vector<Record>& list) {
    if (list.empty()) return std::nullopt;
    return list.back().id;
}

}  // namespace

void Desktop::select_server_automatically() {
    const std::optional<LastLocation> saved = load_last_location();
    if (saved) {
        const auto entry =
            std::find_if(servers.begin(), servers.end(), [&](const auto& server) { return server.id == saved->server; });
        if (entry != servers.end()) {
            open_server(entry->id);
            return;
        }
    }
    if (!servers.empty()) open_server(servers.front().id);
}

void Desktop::on_result(ResultData::Servers&& result) {
    leave_servers_gone(result.servers);
    servers = std::move(result.servers);
    if (!selected_server) select_server_automatically();
}

void Desktop::on_result(ResultData::Channels&& result) {
    if (selected_server != result.server) return;
    channels = std::move(result.channels);
    if (!restore_target || restore_target->server != result.server) return;
    const RestoreTarget target = *restore_target;
    restore_target.reset();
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
    const auto first_text = std::find_if(channels.begin(), channels.end(), is_text);
    if (first_text != channels.end()) open_channel(first_text->id);
}

void Desktop::on_result(ResultData::Messages&& result) {
    if (!screen.is_channel(result.channel)) return;
    reached_oldest = result.page.size() < message_page_size;
    // What the long poll or a send showed while the page was on its way stays: the page's copy of a
    // message wins, every other shown message keeps its place in the order.
    std::vector<protocol::Message> merged = std::move(result.page);
    merged.insert(merged.end(), std::make_move_iterator(messages.begin()), std::make_move_iterator(messages.end()));
    messages = unique_messages(std::move(merged));
    ++shown_messages_version;
    const std::optional<Uuid> cursor = last_id(messages);
    message_cache[result.channel] = messages;
    const auto entry = std::find_if(channels.begin(), channels.end(),
                                    [&](const protocol::Channel& channel) { return channel.id == result.channel; });
    if (entry != channels.end()) entry->unread_count = 0;
    watch_channel(result.channel, cursor);
}

void Desktop::on_result(ResultData::MessageSent&& result) {
    add_if_absent(message_cache[result.channel], result.message);
    bound_channel_cache(result.channel);
    if (!screen.is_channel(result.channel)) return;
    add_if_absent(messages, result.message);
    ++shown_messages_version;
}

namespace {

// Whether an older page still goes in front of what is shown: the list may have lost its oldest rows
// since it was asked for (the channel left and opened again), and the page would then leave a gap. A
// page that no longer fits is dropped; the view asks again from the oldest row it now has.
template <typename Record>
bool fits_in_front(const std::vector<Record>& shown, const Uuid& asked_before) {
    return !shown.empty() && shown.front().id == asked_before;
}

// An older page goes in front of what is shown, without the messages already there.
template <typename Record, typename Unique>
void prepend_older_page(std::vector<Record>& shown, std::vector<Record> page, Unique unique) {
    std::unordered_set<Uuid> seen;
    seen.reserve(shown.size());
    for (const Record& record : shown) seen.insert(record.id);
    std::vector<Record> older = unique(std::move(page));
    std::erase_if(older, [&](const Record& record) { return seen.contains(record.id); });
    older.insert(older.end(), std::make_move_iterator(shown.begin()), std::make_move_iterator(shown.end()));
    shown = std::move(older);
}

}  // namespace

void Desktop::on_result(ResultData::OlderMessages&& result) {
    loading_older = false;
    if (!screen.is_channel(result.channel) || !fits_in_front(messages, result.before)) return;
    reached_oldest = result.page.size() < message_page_size;
    prepend_older_page(messages, std::move(result.page), unique_messages);
    ++shown_messages_version;
    message_cache[result.channel] = messages;
}

void Desktop::on_result(ResultData::OlderDmMessages&& result) {
    loading_older = false;
    if (!screen.is_dm(result.conversation) || !fits_in_front(dm_messages, result.before)) return;
    reached_oldest = result.page.size() < message_page_size;
    prepend_older_page(dm_messages, std::move(result.page), unique_dm_messages);
    ++shown_messages_version;
    dm_message_cache[result.conversation] = dm_messages;
}

void Desktop::on_result(ResultData::DmConversations&& result) {
    std::vector<Uuid> ids;
    ids.reserve(result.conversations.size());
    for (const auto& conversation : result.conversations) ids.push_back(conversation.id);
    dm_conversations = std::move(result.conversations);
    forget_known_conversations();
    start_dm_first_pages_job(std::move(ids));
}

void Desktop::on_result(ResultData::DmMessagesByConversation&& result) {
    for (auto& [conversation, page] : result.pages) {
        auto& entry = dm_message_cache[conversation];
        append_absent(entry, unique_dm_messages(std::move(page)));
        if (entry.size() >= 2) {
            std::stable_sort(entry.begin(), entry.end(),
                             [](const auto& left, const auto& right) { return left.created_at < right.created_at; });
        }
        if (screen.is_dm(conversation)) {
            dm_messages = entry;
            ++shown_messages_version;
            reached_oldest = entry.size() < message_page_size;
        }
    }
}

void Desktop::on_result(ResultData::PrefetchedMessages&& result) {
    for (auto& [channel, page] : result.pages) {
        auto& entry = message_cache[channel];
        append_absent(entry, unique_messages(std::move(page)));
        if (entry.size() >= 2) entry = unique_messages(std::move(entry));
        bound_channel_cache(channel);
    }
}

void Desktop::on_result(ResultData::LiveMessages&& result) {
    if (result.generation != generation || !screen.is_channel(result.channel)) return;
    watched_channel.reset();
    if (result.messages.empty()) {
        watch_channel(result.channel, result.cursor);
        return;
    }
    const Uuid new_cursor = result.messages.back().id;
    append_absent(messages, result.messages, [this](const protocol::Message&) { sound_event(); });
    ++shown_messages_version;
    append_absent(message_cache[result.channel], result.messages);
    watch_channel(result.channel, new_cursor);
}

void Desktop::on_result(ResultData::DmMessage&& result) {
    const protocol::DmMessage& message = result.message;
    const bool own = message.sender_key == own_public_key();
    auto& entry = dm_message_cache[message.conversation_id];
    if (holds_id(entry, message.id)) return;
    entry.push_back(message);
    bound_dm_cache(message.conversation_id);
    if (screen.is_dm(message.conversation_id)) {
        add_if_absent(dm_messages, message);
        ++shown_messages_version;
        start_dm_read_mark_job(message.conversation_id);
        if (!own) sound_event();
        return;
    }
    if (own) return;
    const auto conversation =
        std::find_if(dm_conversations.begin(), dm_conversations.end(),
                     [&](const protocol::DmConversation& known) { return known.id == message.conversation_id; });
    if (conversation != dm_conversations.end()) {
        if (conversation->unread_count != std::numeric_limits<std::uint64_t>::max()) ++conversation->unread_count;
    } else {
        refresh_dms();
    }
    sound_event();
}

void Desktop::on_result(ResultData::LiveServers&& result) {
    leave_servers_gone(result.servers);
    servers = std::move(result.servers);
    if (!selected_server) {
        select_server_automatically();
        return;
    }
    const Uuid selected = *selected_server;
    if (std::any_of(servers.begin(), servers.end(), [&](const auto& server) { return server.id == selected; })) {
        start_channel_list_job(selected);
        return;
    }
    // The selected server has gone (deleted, left, or the user was removed).
    selected_server.reset();
    forget_server_lists();
    messages.clear();
    ++shown_messages_version;
    watched_channel.reset();
    ++generation;
    if (screen != Screen::Home()) {
        leave_channel_screen();
        history.push_back(screen);
        screen = Screen::Home();
    }
    select_server_automatically();
}

void Desktop::on_result(ResultData::WatchFailed&& result) {
    if (result.generation != generation) return;
    watched_channel.reset();
    status = std::move(result.text);
}

void Desktop::on_result(ResultData::DmStarted&& result) {
    const Uuid id = result.conversation.id;
    if (!holds_id(dm_conversations, id)) dm_conversations.push_back(std::move(result.conversation));
    open_dm(id);
}

}  // namespace kestrion::gui
