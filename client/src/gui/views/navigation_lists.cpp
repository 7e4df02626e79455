/*
 * Copies protocol records into the entries the views draw, sorts channels into sections and adds
 * up unread counts. Names pass through `shown_name` on the way, and the switcher functions test
 * the query against that result, so a part that was cut off cannot match. Entries and section
 * positions keep the order of the list they come from.
 */
#include "gui/views/navigation_lists.hpp"

#include <limits>

#include "gui/desktop/shown_name.hpp"
#include "gui/text/unicode_text.hpp"

namespace kestrion::gui {
namespace {

std::uint64_t saturating_add(std::uint64_t sum, std::uint64_t value) {
    // Compares with the room left under the maximum, because adding first could wrap round to a
    // small number: with `sum` 5 below the maximum, a value of 5 reaches it exactly and a value of
    // 6 is held there.
    return value > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max()
                                                                   : sum + value;
}

// Works for any record with an `unread_count`, which lets both `unread_sum` overloads share the
// same overflow rule.
template <typename Record>
std::uint64_t sum_unread(const std::vector<Record>& records) {
    std::uint64_t sum = 0;
    for (const auto& record : records) sum = saturating_add(sum, record.unread_count);
    return sum;
}

}  // namespace

ServerEntry server_entry(const protocol::ServerSummary& server) { return {server.id, shown_name(server.name)}; }

ChannelEntry channel_entry(const protocol::Channel& channel) {
    return {channel.id, shown_name(channel.name), channel.kind, channel.unread_count};
}

ConversationEntry conversation_entry(const protocol::DmConversation& conversation) {
    return {conversation.id, shown_name(conversation.peer_name), conversation.unread_count};
}

ChannelSections channel_sections(const std::vector<protocol::Channel>& channels) {
    ChannelSections sections;
    // Stores positions, not copies, so the result holds only while `channels` stays unchanged.
    // Kinds "text", "voice", "text" give text {0, 2} and voice {1}.
    for (std::size_t index = 0; index < channels.size(); ++index) {
        const std::string& kind = channels[index].kind;
        if (kind == "text") sections.text.push_back(index);
        else if (kind == "voice") sections.voice.push_back(index);
    }
    return sections;
}

std::uint64_t unread_sum(const std::vector<protocol::Channel>& channels) { return sum_unread(channels); }

std::uint64_t unread_sum(const std::vector<protocol::DmConversation>& conversations) {
    return sum_unread(conversations);
}

std::vector<ChannelEntry> switcher_channels(const std::vector<protocol::Channel>& channels, std::string_view query) {
    std::vector<ChannelEntry> entries;
    for (const auto& channel : channels) {
        std::string name = shown_name(channel.name);
        // The match must read `name` before the move hands its text to the entry.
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
