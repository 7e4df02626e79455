#pragma once
// The paths of the server's REST interface and WebSocket connections. Identifiers are written as
// lower-case hyphenated UUID text. A member key must be a valid public-key text before it is placed in
// a path, and an invite id, which is free text, is percent-encoded as one path segment: the path built
// here is the one that is sent and signed, so no caller-supplied text can reach another route.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/core/uuid.hpp"

namespace kestrion::api {

// Every byte outside the unreserved set (letters, digits, "-", ".", "_", "~") as %XX; a segment made of
// dots only has its dots encoded too, so it cannot act as "." or "..". Empty text is refused.
std::string path_segment(std::string_view text);

namespace paths {

inline constexpr std::string_view info = "/api/v1/info";
inline constexpr std::string_view servers = "/api/v1/servers";
inline constexpr std::string_view join = "/api/v1/servers/join";
inline constexpr std::string_view dms = "/api/v1/dms";
inline constexpr std::string_view server_events = "/api/v1/servers/events";
inline constexpr std::string_view dm_events = "/api/v1/dms/events";

std::string server(const Uuid& server);
std::string profile(const Uuid& server);
std::string presence(const Uuid& server);
std::string channels(const Uuid& server);
std::string channel(const Uuid& channel);
std::string invites(const Uuid& server);
std::string invite(const Uuid& server, std::string_view invite_id);
std::string members(const Uuid& server);
// These two check the key with parse_public_key and throw its error.
std::string member(const Uuid& server, std::string_view member_key);
std::string ban(const Uuid& server, std::string_view member_key);

std::string channel_messages(const Uuid& channel);
std::string channel_read(const Uuid& channel);
std::string channel_media(const Uuid& channel);
std::string media(const Uuid& attachment);

std::string voice(const Uuid& channel);
std::string voice_relay(const Uuid& channel);
std::string screen(const Uuid& channel);
std::string screen_relay(const Uuid& channel);

std::string dm_messages(const Uuid& conversation);
std::string dm_read(const Uuid& conversation);
std::string dm_media_upload(const Uuid& conversation);
std::string dm_media(const Uuid& attachment);

std::string server_remote_access(const Uuid& server);
std::string remote_access(const Uuid& request);
std::string remote_access_permissions(const Uuid& request);

std::string signals(const Uuid& server);
std::string signal(const Uuid& signal);

// "{path}?wait=25": the long poll of the remote-access list and the signal mailbox.
std::string long_poll(std::string_view list_path);

}  // namespace paths

// Whether a request path asks the server to hold its reply (a "wait" parameter in its query).
bool is_long_poll_path(std::string_view path);

// The most messages one long poll asks for.
inline constexpr std::uint8_t long_poll_message_limit = 100;

// The query forms of a message list, channel or direct.
namespace message_query {
struct Page {
    std::uint8_t limit = 0;
    std::optional<Uuid> before;   // the older page: messages before this one
};
struct Newest {};                  // "?limit=1"
struct LongPollAfter {
    Uuid after;                    // "?limit=100&after={}&wait=25"
};
struct LongPollFromNow {};         // "?limit=100&wait=25"
}  // namespace message_query

using MessageQuery = std::variant<message_query::Page, message_query::Newest, message_query::LongPollAfter,
                                  message_query::LongPollFromNow>;

std::string message_list_path(std::string_view list_path, const MessageQuery& query);

}  // namespace kestrion::api
