/*
 * Gives channels, messages and attachments plain C++ structs, each followed by a constexpr
 * json_record overload that ties its members to JSON keys. The overload is picked by pointer type
 * alone, and the unnamed pointer is never read. An upload yields an Attachment, whose id a later
 * SendMessage refers to, while a Message carries a whole Attachment and not just the id. Renaming
 * a member leaves the JSON alone, but changing a quoted key changes what goes over the wire.
 */
#pragma once
// Channels of a server, their messages, and files attached to messages (channel and direct alike).

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/core/uuid.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::protocol {

// `kind` is "text" or "voice" compared exactly; any word reads. Absent `unread_count` reads as 0.
struct Channel {
    Uuid id;
    std::string name;
    std::string kind;
    std::uint64_t unread_count = 0;
};
constexpr auto json_record(const Channel*) {
    return json::record("Channel", json::field("id", &Channel::id), json::field("name", &Channel::name),
                        json::field("kind", &Channel::kind),
                        json::field("unread_count", &Channel::unread_count, json::default_constructed));
}

// CreateChannel uses this type, while Channel keeps its kind as a string, so a channel with some
// third word still reads but cannot be requested through CreateChannel.
enum class ChannelKind { text, voice };
// Words pair with enumerators by position: text is 0 and takes the first, voice is 1 and takes the
// second. A new enumerator needs its word at the same place in this list.
constexpr auto json_enum(const ChannelKind*) { return json::enum_words("ChannelKind", "text", "voice"); }

struct CreateChannel {
    std::string name;
    ChannelKind kind = ChannelKind::text;
};
constexpr auto json_record(const CreateChannel*) {
    return json::record("CreateChannel", json::field("name", &CreateChannel::name),
                        json::field("kind", &CreateChannel::kind));
}

// The name an attachment reads with when the server sends none.
inline std::string default_attachment_name() { return "attachment"; }

struct Attachment {
    Uuid id;
    std::string filename;
    std::string content_type;
    std::uint64_t size = 0;
    std::int64_t expires_at = 0;
    // Read from its own key, not worked out here from expires_at.
    bool expired = false;
};
constexpr auto json_record(const Attachment*) {
    return json::record("Attachment", json::field("id", &Attachment::id),
                        json::field("filename", &Attachment::filename, default_attachment_name),
                        json::field("content_type", &Attachment::content_type),
                        json::field("size", &Attachment::size), json::field("expires_at", &Attachment::expires_at),
                        json::field("expired", &Attachment::expired));
}

struct Message {
    Uuid id;
    Uuid channel_id;
    std::string sender_key;
    std::string sender_name;
    std::string content;
    std::int64_t created_at = 0;
    std::optional<Attachment> attachment;
};
constexpr auto json_record(const Message*) {
    return json::record("Message", json::field("id", &Message::id), json::field("channel_id", &Message::channel_id),
                        json::field("sender_key", &Message::sender_key),
                        json::field("sender_name", &Message::sender_name), json::field("content", &Message::content),
                        json::field("created_at", &Message::created_at),
                        json::field("attachment", &Message::attachment));
}

// For channels and direct messages alike; `attachment_id` is the `id` of an earlier upload.
struct SendMessage {
    std::string content;
    std::optional<Uuid> attachment_id;
};
constexpr auto json_record(const SendMessage*) {
    return json::record("SendMessage", json::field("content", &SendMessage::content),
                        json::field("attachment_id", &SendMessage::attachment_id));
}

// The record is nested under "attachment", not spread over the top level, so the id that
// SendMessage needs is found one object down.
struct MediaUploaded {
    Attachment attachment;
};
constexpr auto json_record(const MediaUploaded*) {
    return json::record("MediaUploaded", json::field("attachment", &MediaUploaded::attachment));
}

}  // namespace kestrion::protocol
