/*
 * Builds the request paths of the REST interface as plain strings, and recognises those that ask
 * the server to hold its reply. UUIDs go in as their own text, member keys only after they parse
 * as public keys, and free text only through path_segment(). Message lists get their query from
 * the alternative held in a MessageQuery.
 */
#include "api/endpoint_paths.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "api/public_key.hpp"
#include "api/request.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {
namespace {

bool is_unreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string id(const Uuid& uuid) { return uuid.to_string(); }

std::string checked_key(std::string_view member_key) {
    // Called only for the error it throws on a malformed key; the parsed result is dropped and the
    // original text goes into the path.
    parse_public_key(member_key);
    // A valid key text is 43 base64url characters: nothing in it needs escaping.
    return std::string(member_key);
}

}  // namespace

std::string path_segment(std::string_view text) {
    if (text.empty()) throw Error("an empty value cannot stand as a path segment");
    // Dots matter only when nothing else is in the segment: ".." becomes "%2E%2E", while "a.b"
    // stays as it is.
    const bool only_dots = text.find_first_not_of('.') == std::string_view::npos;
    std::string out;
    for (const char c : text) {
        if (is_unreserved(c) && !(only_dots && c == '.')) {
            out += c;
        } else {
            // The cast keeps bytes above 0x7F from being formatted as negative numbers where char
            // is signed: the two UTF-8 bytes C3 A9 become "%C3%A9".
            out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
        }
    }
    return out;
}

namespace paths {

std::string server(const Uuid& server) { return fmt::format("/api/v1/servers/{}", id(server)); }
std::string profile(const Uuid& server) { return fmt::format("/api/v1/servers/{}/profile", id(server)); }
std::string presence(const Uuid& server) { return fmt::format("/api/v1/servers/{}/presence", id(server)); }
std::string channels(const Uuid& server) { return fmt::format("/api/v1/servers/{}/channels", id(server)); }
std::string channel(const Uuid& channel) { return fmt::format("/api/v1/channels/{}", id(channel)); }
std::string invites(const Uuid& server) { return fmt::format("/api/v1/servers/{}/invites", id(server)); }
std::string invite(const Uuid& server, std::string_view invite_id) {
    // An id such as "a/b" goes in as "a%2Fb", so it remains one segment and cannot add a level to
    // the path.
    return fmt::format("/api/v1/servers/{}/invites/{}", id(server), path_segment(invite_id));
}
std::string members(const Uuid& server) { return fmt::format("/api/v1/servers/{}/members", id(server)); }
std::string member(const Uuid& server, std::string_view member_key) {
    return fmt::format("/api/v1/servers/{}/members/{}", id(server), checked_key(member_key));
}
std::string ban(const Uuid& server, std::string_view member_key) {
    return fmt::format("/api/v1/servers/{}/bans/{}", id(server), checked_key(member_key));
}

std::string channel_messages(const Uuid& channel) { return fmt::format("/api/v1/channels/{}/messages", id(channel)); }
std::string channel_read(const Uuid& channel) { return fmt::format("/api/v1/channels/{}/read", id(channel)); }
std::string channel_media(const Uuid& channel) { return fmt::format("/api/v1/channels/{}/media", id(channel)); }
std::string media(const Uuid& attachment) { return fmt::format("/api/v1/media/{}", id(attachment)); }

std::string voice(const Uuid& channel) { return fmt::format("/api/v1/channels/{}/voice", id(channel)); }
std::string voice_relay(const Uuid& channel) { return fmt::format("{}/relay", voice(channel)); }
std::string screen(const Uuid& channel) { return fmt::format("/api/v1/channels/{}/screen", id(channel)); }
std::string screen_relay(const Uuid& channel) { return fmt::format("/api/v1/channels/{}/screen/relay", id(channel)); }

std::string dm_messages(const Uuid& conversation) { return fmt::format("/api/v1/dms/{}/messages", id(conversation)); }
std::string dm_read(const Uuid& conversation) { return fmt::format("/api/v1/dms/{}/read", id(conversation)); }
std::string dm_media_upload(const Uuid& conversation) { return fmt::format("/api/v1/dms/{}/media", id(conversation)); }
std::string dm_media(const Uuid& attachment) { return fmt::format("/api/v1/dm-media/{}", id(attachment)); }

std::string server_remote_access(const Uuid& server) {
    return fmt::format("/api/v1/servers/{}/remote-access", id(server));
}
std::string remote_access(const Uuid& request) { return fmt::format("/api/v1/remote-access/{}", id(request)); }
std::string remote_access_permissions(const Uuid& request) {
    return fmt::format("/api/v1/remote-access/{}/permissions", id(request));
}

std::string signals(const Uuid& server) { return fmt::format("/api/v1/servers/{}/signals", id(server)); }
std::string signal(const Uuid& signal) { return fmt::format("/api/v1/signals/{}", id(signal)); }

// Appends its own "?", so `list_path` must not have a query yet.
std::string long_poll(std::string_view list_path) { return fmt::format("{}?wait=25", list_path); }

}  // namespace paths

bool is_long_poll_path(std::string_view path) {
    const std::size_t query = path.find('?');
    // Only the query counts: a "wait=" in the path before the "?" is not a long poll.
    if (query == std::string_view::npos) return false;
    // Goes through the parameters between "&" signs. In "/x?limit=1&wait=25" the first turn looks
    // at "limit=1" and the second at "wait=25". A start equal to the size is still a valid, empty
    // substring; after the last parameter start is size + 1, which ends the loop before substr()
    // could throw.
    for (std::size_t start = query + 1; start <= path.size();) {
        const std::size_t end = std::min(path.find('&', start), path.size());
        // The name must match from the start and up to its "=", so "await=1" and "waiting=1" do
        // not count. The value is not looked at: "wait=0" counts as well.
        if (path.substr(start, end - start).starts_with("wait=")) return true;
        start = end + 1;
    }
    return false;
}

std::string message_list_path(std::string_view list_path, const MessageQuery& query) {
    // One overload for each alternative and no catch-all, so a new query form does not compile
    // until its path is written here.
    struct Visitor {
        std::string_view path;
        std::string operator()(const message_query::Page& page) const {
            return history_path(path, page.limit, page.before);
        }
        std::string operator()(const message_query::Newest&) const { return fmt::format("{}?limit=1", path); }
        std::string operator()(const message_query::LongPollAfter& poll) const {
            // The limit is a uint8_t, which fmt prints as the number 100 and not as a character.
            return fmt::format("{}?limit={}&after={}&wait=25", path, long_poll_message_limit, poll.after.to_string());
        }
        std::string operator()(const message_query::LongPollFromNow&) const {
            return fmt::format("{}?limit={}&wait=25", path, long_poll_message_limit);
        }
    };
    return std::visit(Visitor{list_path}, query);
}

}  // namespace kestrion::api
