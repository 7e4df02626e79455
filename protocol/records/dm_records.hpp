/*
 * Describes direct conversations and their messages as structs with JSON mappings, built the same
 * way as the channel records. StartDm names the other member by key, a DmConversation gives the
 * conversation its id, and a DmMessage points back to it through conversation_id. Attachment comes
 * from the channel records, so a change to it alters direct messages too.
 */
#pragma once
// Direct messages between two members.

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/core/uuid.hpp"
#include "protocol/json/record.hpp"
#include "protocol/records/channel_records.hpp"

namespace kestrion::protocol {

// Absent `unread_count` reads as 0.
struct DmConversation {
    Uuid id;
    std::string peer_key;
    std::string peer_name;
    std::int64_t created_at = 0;
    std::uint64_t unread_count = 0;
};
constexpr auto json_record(const DmConversation*) {
    return json::record("DmConversation", json::field("id", &DmConversation::id),
                        json::field("peer_key", &DmConversation::peer_key),
                        json::field("peer_name", &DmConversation::peer_name),
                        json::field("created_at", &DmConversation::created_at),
                        json::field("unread_count", &DmConversation::unread_count, json::default_constructed));
}

struct StartDm {
    std::string recipient_key;
};
constexpr auto json_record(const StartDm*) {
    return json::record("StartDm", json::field("recipient_key", &StartDm::recipient_key));
}

// Unlike Message, this has no sender name: a reader has to compare sender_key with the
// conversation's peer_key to know whether peer_name applies.
struct DmMessage {
    Uuid id;
    Uuid conversation_id;
    std::string sender_key;
    std::string content;
    std::int64_t created_at = 0;
    std::optional<Attachment> attachment;
};
constexpr auto json_record(const DmMessage*) {
    return json::record("DmMessage", json::field("id", &DmMessage::id),
                        json::field("conversation_id", &DmMessage::conversation_id),
                        json::field("sender_key", &DmMessage::sender_key),
                        json::field("content", &DmMessage::content),
                        json::field("created_at", &DmMessage::created_at),
                        json::field("attachment", &DmMessage::attachment));
}

}  // namespace kestrion::protocol
