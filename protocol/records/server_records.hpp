/*
 * Maps the requests and replies around a community to structs: its description, creation, invites,
 * membership, roles and presence. Creating a server yields an id and a first invite; the code from
 * it goes into JoinServer, and Joined returns the id of the server entered. Further invites come
 * from CreateInvite and are summed up as InviteSummary. Each struct's json_record overload, found
 * through its pointer type, pairs quoted keys with members, so a new field has to be added in both
 * places.
 */
#pragma once
// Servers (communities), their invites, members and a member's presence report.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/core/uuid.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::protocol {

// The server's self-description (GET /api/v1/info).
struct ServerInfo {
    std::string server_version;
    // Sixteen bits, so versions from 0 to 65535 fit; the 0 here is only the value before a reply
    // is read.
    std::uint16_t protocol_version = 0;
    std::uint16_t minimum_protocol_version = 0;
    std::vector<std::string> capabilities;
};
constexpr auto json_record(const ServerInfo*) {
    return json::record("ServerInfo", json::field("server_version", &ServerInfo::server_version),
                        json::field("protocol_version", &ServerInfo::protocol_version),
                        json::field("minimum_protocol_version", &ServerInfo::minimum_protocol_version),
                        json::field("capabilities", &ServerInfo::capabilities));
}

struct CreateServer {
    std::string name;
    std::string display_name;
};
constexpr auto json_record(const CreateServer*) {
    return json::record("CreateServer", json::field("name", &CreateServer::name),
                        json::field("display_name", &CreateServer::display_name));
}

// The three invite members match InviteCreated in name, type and key, so code that handles a new
// invite can treat both replies alike.
struct ServerCreated {
    Uuid id;
    // The bare code that JoinServer takes, kept apart from the link in invite_url.
    std::string invite;
    std::string invite_url;
    std::int64_t invite_expires_at = 0;
};
constexpr auto json_record(const ServerCreated*) {
    return json::record("ServerCreated", json::field("id", &ServerCreated::id),
                        json::field("invite", &ServerCreated::invite),
                        json::field("invite_url", &ServerCreated::invite_url),
                        json::field("invite_expires_at", &ServerCreated::invite_expires_at));
}

// One server the caller belongs to; `role` is "owner", "admin" or "member" (any word reads).
struct ServerSummary {
    Uuid id;
    std::string name;
    std::string role;
    std::string display_name;
};
constexpr auto json_record(const ServerSummary*) {
    return json::record("ServerSummary", json::field("id", &ServerSummary::id),
                        json::field("name", &ServerSummary::name), json::field("role", &ServerSummary::role),
                        json::field("display_name", &ServerSummary::display_name));
}

// `invite` is the bare code, never the link.
struct JoinServer {
    std::string invite;
    std::string display_name;
};
constexpr auto json_record(const JoinServer*) {
    return json::record("JoinServer", json::field("invite", &JoinServer::invite),
                        json::field("display_name", &JoinServer::display_name));
}

// Holds only the id; the server's name and the caller's role are in ServerSummary.
struct Joined {
    Uuid server_id;
};
constexpr auto json_record(const Joined*) {
    return json::record("Joined", json::field("server_id", &Joined::server_id));
}

struct RenameServer {
    std::string name;
};
constexpr auto json_record(const RenameServer*) {
    return json::record("RenameServer", json::field("name", &RenameServer::name));
}

struct UpdateProfile {
    std::string display_name;
};
constexpr auto json_record(const UpdateProfile*) {
    return json::record("UpdateProfile", json::field("display_name", &UpdateProfile::display_name));
}

// Lifetime in hours; none is written as null.
struct CreateInvite {
    // None and 0 are distinct: none becomes null, while 0 is a number of hours. The longest
    // lifetime that fits is 65535 hours.
    std::optional<std::uint16_t> expires_in_hours;
};
constexpr auto json_record(const CreateInvite*) {
    return json::record("CreateInvite", json::field("expires_in_hours", &CreateInvite::expires_in_hours));
}

struct InviteCreated {
    std::string invite;
    std::string invite_url;
    std::int64_t invite_expires_at = 0;
};
constexpr auto json_record(const InviteCreated*) {
    return json::record("InviteCreated", json::field("invite", &InviteCreated::invite),
                        json::field("invite_url", &InviteCreated::invite_url),
                        json::field("invite_expires_at", &InviteCreated::invite_expires_at));
}

// `id` is free text, not a UUID: it goes unchanged into the revoke path.
struct InviteSummary {
    // Identifies the invite for revoking. The summary holds neither code nor link, so those have
    // to be taken from the reply that created the invite.
    std::string id;
    std::int64_t expires_at = 0;
    bool revoked = false;
    std::string created_by;
};
constexpr auto json_record(const InviteSummary*) {
    return json::record("InviteSummary", json::field("id", &InviteSummary::id),
                        json::field("expires_at", &InviteSummary::expires_at),
                        json::field("revoked", &InviteSummary::revoked),
                        json::field("created_by", &InviteSummary::created_by));
}

// Members are identified by their public key, not by a Uuid as servers are.
struct Member {
    std::string public_key;
    std::string display_name;
    std::string role;
    bool banned = false;
    std::int64_t joined_at = 0;
    bool online = false;
    // None is distinct from 0, so check for a value before treating it as a time.
    std::optional<std::int64_t> last_seen_at;
};
constexpr auto json_record(const Member*) {
    return json::record("Member", json::field("public_key", &Member::public_key),
                        json::field("display_name", &Member::display_name), json::field("role", &Member::role),
                        json::field("banned", &Member::banned), json::field("joined_at", &Member::joined_at),
                        json::field("online", &Member::online), json::field("last_seen_at", &Member::last_seen_at));
}

struct SetMemberRole {
    // A plain string like the role in Member: this type holds no list of permitted words, so the
    // caller has to supply one the server knows.
    std::string role;
};
constexpr auto json_record(const SetMemberRole*) {
    return json::record("SetMemberRole", json::field("role", &SetMemberRole::role));
}

struct Presence {
    Uuid server_id;
    std::int64_t last_seen_at = 0;
    // At most 65535 seconds fit, which is 18 hours, 12 minutes and 15 seconds.
    std::uint16_t online_for_seconds = 0;
};
constexpr auto json_record(const Presence*) {
    return json::record("Presence", json::field("server_id", &Presence::server_id),
                        json::field("last_seen_at", &Presence::last_seen_at),
                        json::field("online_for_seconds", &Presence::online_for_seconds));
}

}  // namespace kestrion::protocol
