#include "gui/views/navigation_lists.hpp"

#include <limits>

#include "gui/desktop/shown_name.hpp"
#include "gui/text/unicode_text.hpp"

namespace kestrion::gui {
namespace {

std::uint64_t saturating_add(std::uint64_t sum, std::uint64_t value) {
    return value > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max()
                                                                   : sum + value;
}

template <typename Record>
std::uint64_t sum_unread(const std::vector<Record>& records) {
    std::uint64_t sum = 0;
    for (const auto& record : records) sum = saturating_add(sum, record.unread_count);
    return sum;
}

}  // namespace

std::vector<ServerEntry> server_entries(const std::vector<protocol::ServerSummary>& servers) {
    return switcher_servers(servers, {});
}

std::vector<ChannelEntry> channel_entries(const std::vector<protocol::Channel>& channels) {
    std::vector<ChannelEntry> entries;
    entries.reserve(channels.size());
    for (const auto& channel : channels) entries.push_back({channel.id, shown_name(channel.name), channel.kind, channel.unread_count});
    return entries;
}

std::vector<ConversationEntry> conversation_entries(const std::vector<protocol::DmConversation>& conversations) {
    std::vector<ConversationEntry> entries;
    entries.reserve(conversations.size());
    for (const auto& conversation : conversations)
        entries.push_back({conversation.id, shown_name(conversation.peer_name), conversation.unread_count});
    return entries;
}

std::vector<ChannelEntry> channels_of_kind(const std::vector<ChannelEntry>& entries, std::string_view kind) {
    std::vector<ChannelEntry> selected;
    for (const auto& entry : entries)
        if (entry.kind == kind) selected.push_back(entry);
    return selected;
}

std::uint64_t unread_sum(const std::vector<protocol::Channel>& channels) { return sum_unread(channels); }

std::uint64_t unread_sum(const std::vector<protocol::DmConversation>& conversations) {
    return sum_unread(conversations);
}

std::vector<ChannelEntry> switcher_channels(const std::vector<protocol::Channel>& channels, std::string_view query) {
    std::vector<ChannelEntry> entries;
    for (const auto& channel : channels) {
        std::string name = shown_name(channel.name);
        if (matches_query(name, query)) entries.push_back({channel.id, std::move(name), channel.kind, 0});
    }
    return entries;
}

std::vector<ConversationEntry> switcher_conversations(const std::vector<protocol::DmConversation>& conversations,
                                                      std::string_view query) {
    std::vector<ConversationEntry> entries;
    for (const auto& conversation : conversations) {
        std::string name = shown_name(conversation.peer_name);
        if (matches_query(name, query)) entries.push_back({conversation.id, std::move(name), 0});
    }
    return entries;
}

std::vector<ServerEntry> switcher_servers(const std::vector<protocol::ServerSummary>& servers, std::string_view query) {
    std::vector<ServerEntry> entries;
    for (const auto& server : servers) {
        std::string name = shown_name(server.name);
        if (matches_query(name, query)) entries.push_back({server.id, std::move(name)});
    }
    return entries;
}

}  // namespace kestrion::gui
