// Where the user is and what moving loads. Every operation changes the state at once, shows what the
// caches hold and starts the jobs that fetch fresh data; nothing here waits on the network.

#include <algorithm>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/message_pages.hpp"
#include "gui/desktop/shown_name.hpp"

namespace kestrion::gui {
namespace {

constexpr std::size_t recent_channel_limit = 2;

template <typename List>
List cached_copy(const std::unordered_map<Uuid, List>& cache, const Uuid& id) {
    const auto found = cache.find(id);
    return found == cache.end() ? List{} : found->second;
}

}  // namespace

void Desktop::leave_channel_screen() {
    if (!screen.is_channel()) return;
    end_long_poll();
    ++generation;
    // Left far up, the entry would hold every page read until the channel is opened again.
    drop_oldest_cached(message_cache, screen.id, history_at_newest);
}

void Desktop::open_server(const Uuid& server) { select_server(server, RestoreTarget::Opened::by_user); }

void Desktop::select_server(const Uuid& server, RestoreTarget::Opened opened) {
    // The file as the desktop last wrote it, or as it read it at the start.
    const std::optional<LastLocation> saved = last_location;
    std::optional<Uuid> channel_to_restore;
    if (saved && saved->server == server) channel_to_restore = saved->channel;

    if (selected_server != server) {
        // What was said of the server's business (or of Add a server's) goes as the user goes elsewhere;
        // the start's own choice, and the one after a join, leave it.
        if (opened == RestoreTarget::Opened::by_user) withdraw_note(NoteOf::server_action);
        forget_server_lists();
        reload_open_server_windows(server);
    }
    selected_server = server;
    restore_target = RestoreTarget{server, channel_to_restore};
    keep_last_location({server, channel_to_restore, saved ? saved->recent_text_channels : recent_text_channels},
                       "Could not save your last server: {}");

    const auto entry = std::find_if(servers.begin(), servers.end(), [&](const auto& s) { return s.id == server; });
    // The field starts from the name when it can show it whole; a longer one is typed anew rather than
    // sent back cut.
    server_name_input = entry == servers.end() || !is_shown_whole(entry->name) ? std::string() : entry->name;

    // The start's own choice leaves a screen the user went to meanwhile.
    if (screen != Screen::Home() && opened == RestoreTarget::Opened::by_user) {
        leave_channel_screen();
        history.push_back(screen);
        screen = Screen::Home();
    }
    start_channel_list_job(server);
}

void Desktop::forget_server_lists() {
    channels.clear();
    members.clear();
    control_requests.clear();
    created_invite.reset();
}

// An open Members or Remote control window goes on showing the server the user is in.
void Desktop::reload_open_server_windows(const Uuid& server) {
    if (members_open) server_members_job(server);
    else server_members_read(server);
    if (control_window_open) refresh_controls(server);
}

void Desktop::open_channel(const Uuid& channel) {
    search_query.clear();
    if (!screen.is_channel(channel)) {
        leave_channel_screen();
        history.push_back(screen);
        screen = Screen::Channel(channel);
    }
    // Opened again, the channel gets a poll of its own; the one before is cut.
    end_long_poll();

    std::erase(recent_text_channels, channel);
    recent_text_channels.insert(recent_text_channels.begin(), channel);
    if (recent_text_channels.size() > recent_channel_limit) recent_text_channels.resize(recent_channel_limit);

    if (selected_server) {
        keep_last_location({*selected_server, channel, recent_text_channels}, "Could not save your last channel: {}");
    }

    ++generation;
    messages = cached_copy(message_cache, channel);
    ++shown_messages_version;
    show_paging_of_open_list();
    load_shown_conversation();
}

void Desktop::open_dm(const Uuid& conversation) {
    search_query.clear();
    leave_channel_screen();
    if (!screen.is_dm(conversation)) {
        history.push_back(screen);
        screen = Screen::Dm(conversation);
    }
    end_long_poll();
    ++generation;
    dm_messages = cached_copy(dm_message_cache, conversation);
    ++shown_messages_version;
    show_paging_of_open_list();
    load_shown_conversation();
}

void Desktop::open_voice(const Uuid& channel) {
    voice_channel = channel;
    voice_server = selected_server;
    voice_window_open = true;
    start_voice_participants_job(channel);
}

void Desktop::go_back() {
    if (history.empty()) return;
    leave_channel_screen();
    screen = history.back();
    history.pop_back();
    ++generation;
    end_long_poll();
    if (screen.is_channel()) {
        messages = cached_copy(message_cache, screen.id);
    } else if (screen.is_dm()) {
        dm_messages = cached_copy(dm_message_cache, screen.id);
    }
    ++shown_messages_version;
    show_paging_of_open_list();
    load_shown_conversation();
}

void Desktop::load_shown_conversation() {
    if (screen.is_channel()) {
        start_first_channel_page_job(screen.id);
    } else if (screen.is_dm()) {
        // A conversation's newest messages come by its stream; its first page only places a list that
        // none has placed yet, or one that missed what the stream brought while it was broken.
        if (!dm_messages.known() || !dm_messages.follows_stream()) start_dm_page_job(screen.id);
        start_dm_read_mark_job(screen.id);
    }
}

void Desktop::load_older_messages() {
    if (loading_older || reached_oldest) return;
    // Nothing joined has nothing to ask before: the first page on its way (or asked for again on the
    // way back) places the list first.
    if (screen.is_channel()) {
        if (const auto before = messages.older_page_before()) start_older_channel_page_job(screen.id, *before);
    } else if (screen.is_dm()) {
        if (const auto before = dm_messages.older_page_before()) start_older_dm_page_job(screen.id, *before);
    }
}

}  // namespace kestrion::gui
