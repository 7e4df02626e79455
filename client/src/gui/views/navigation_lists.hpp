#pragma once
// The entries the rail, sidebar, pages and quick switcher draw each frame: copies of the fields they
// show, names as `shown_name` cuts them, so that a view may call `Desktop` operations (which change
// the lists) with what it drew. The long lists make entries for the rows in view alone; the switcher
// matches a query against the names as shown.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/core/uuid.hpp"
#include "protocol/records/channel_records.hpp"
#include "protocol/records/dm_records.hpp"
#include "protocol/records/server_records.hpp"

namespace kestrion::gui {

struct ServerEntry {
    Uuid id;
    std::string name;
};

struct ChannelEntry {
    Uuid id;
    std::string name;
    std::string kind;
    std::uint64_t unread_count = 0;
};

struct ConversationEntry {
    Uuid id;
    std::string peer_name;
    std::uint64_t unread_count = 0;
};

ServerEntry server_entry(const protocol::ServerSummary& server);
ChannelEntry channel_entry(const protocol::Channel& channel);
ConversationEntry conversation_entry(const protocol::DmConversation& conversation);

// Where in `channels` the sidebar's two sections find their rows, in order: those whose kind is exactly
// "text", and exactly "voice"; other kinds are in neither section. One pass over the list.
struct ChannelSections {
    std::vector<std::size_t> text;
    std::vector<std::size_t> voice;
};
ChannelSections channel_sections(const std::vector<protocol::Channel>& channels);

// Saturating sums of the unread counts.
std::uint64_t unread_sum(const std::vector<protocol::Channel>& channels);
std::uint64_t unread_sum(const std::vector<protocol::DmConversation>& conversations);

// The quick switcher's three groups for a query made by `prepare_query`; unread counts are left 0.
std::vector<ChannelEntry> switcher_channels(const std::vector<protocol::Channel>& channels, std::string_view query);
std::vector<ConversationEntry> switcher_conversations(const std::vector<protocol::DmConversation>& conversations,
                                                      std::string_view query);
std::vector<ServerEntry> switcher_servers(const std::vector<protocol::ServerSummary>& servers, std::string_view query);

}  // namespace kestrion::gui
