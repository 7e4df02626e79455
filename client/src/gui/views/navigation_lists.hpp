#pragma once
// The entries the rail, sidebar, pages and quick switcher draw each frame: copies of the fields they
// show, names as `shown_name` cuts them, in the order of their source list, so that a view may call
// `Desktop` operations (which change those lists) while it walks them. The switcher matches a query
// against the names as shown.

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

std::vector<ServerEntry> server_entries(const std::vector<protocol::ServerSummary>& servers);
std::vector<ChannelEntry> channel_entries(const std::vector<protocol::Channel>& channels);
std::vector<ConversationEntry> conversation_entries(const std::vector<protocol::DmConversation>& conversations);

// The entries whose kind is exactly `kind` ("text" or "voice"); other kinds are in neither section.
std::vector<ChannelEntry> channels_of_kind(const std::vector<ChannelEntry>& entries, std::string_view kind);

// Saturating sums of the unread counts.
std::uint64_t unread_sum(const std::vector<protocol::Channel>& channels);
std::uint64_t unread_sum(const std::vector<protocol::DmConversation>& conversations);

// The quick switcher's three groups for a query made by `prepare_query`; unread counts are left 0.
std::vector<ChannelEntry> switcher_channels(const std::vector<protocol::Channel>& channels, std::string_view query);
std::vector<ConversationEntry> switcher_conversations(const std::vector<protocol::DmConversation>& conversations,
                                                      std::string_view query);
std::vector<ServerEntry> switcher_servers(const std::vector<protocol::ServerSummary>& servers, std::string_view query);

}  // namespace kestrion::gui
