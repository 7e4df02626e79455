/*
 * Carries a request for remote control through asking, answering and later change, as structs
 * mapped to JSON. CreateRemoteAccessRequest names a recipient and the wanted inputs,
 * RespondRemoteAccessRequest answers with a decision and its own set of permissions, and
 * UpdateRemoteAccessPermissions sends a new set. RemoteAccessRequest shows the state, with what
 * was asked and what was granted side by side. They all share ControlPermissions, so an input kind
 * added there and in its json_record reaches each of these messages at once.
 */
#pragma once
// Remote control arranged through the server: a request for input permissions and its answer.

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/core/uuid.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::protocol {

// Everything starts refused: a value that is only default-constructed allows no input, so each
// kind has to be switched on by name.
struct ControlPermissions {
    bool keyboard = false;
    bool mouse = false;
    bool gamepad = false;
};
constexpr auto json_record(const ControlPermissions*) {
    return json::record("ControlPermissions", json::field("keyboard", &ControlPermissions::keyboard),
                        json::field("mouse", &ControlPermissions::mouse),
                        json::field("gamepad", &ControlPermissions::gamepad));
}

struct CreateRemoteAccessRequest {
    std::string recipient_key;
    ControlPermissions permissions;
};
constexpr auto json_record(const CreateRemoteAccessRequest*) {
    return json::record("CreateRemoteAccessRequest",
                        json::field("recipient_key", &CreateRemoteAccessRequest::recipient_key),
                        json::field("permissions", &CreateRemoteAccessRequest::permissions));
}

// Decision and permissions are separate values: accepted can be true while all three flags are
// false, so a reader has to look at both.
struct RespondRemoteAccessRequest {
    bool accepted = false;
    ControlPermissions permissions;
};
constexpr auto json_record(const RespondRemoteAccessRequest*) {
    return json::record("RespondRemoteAccessRequest", json::field("accepted", &RespondRemoteAccessRequest::accepted),
                        json::field("permissions", &RespondRemoteAccessRequest::permissions));
}

// Holds a full set, not a difference. With the keyboard already granted, adding the mouse means
// setting both flags; setting mouse alone leaves keyboard at false in the record.
struct UpdateRemoteAccessPermissions {
    ControlPermissions permissions;
};
constexpr auto json_record(const UpdateRemoteAccessPermissions*) {
    return json::record("UpdateRemoteAccessPermissions",
                        json::field("permissions", &UpdateRemoteAccessPermissions::permissions));
}

// `status` is the server's word, compared exactly: "pending" and "accepted" are the only ones that mean
// anything to the client. `granted` is none until the host grants something.
struct RemoteAccessRequest {
    Uuid id;
    Uuid server_id;
    std::string requester_key;
    std::string requester_name;
    std::string recipient_key;
    std::string recipient_name;
    ControlPermissions requested;
    // None and a set of three false flags are different values, so test for presence before
    // reading a flag.
    std::optional<ControlPermissions> granted;
    std::string status;
    std::int64_t created_at = 0;
    std::int64_t expires_at = 0;
};
constexpr auto json_record(const RemoteAccessRequest*) {
    return json::record("RemoteAccessRequest", json::field("id", &RemoteAccessRequest::id),
                        json::field("server_id", &RemoteAccessRequest::server_id),
                        json::field("requester_key", &RemoteAccessRequest::requester_key),
                        json::field("requester_name", &RemoteAccessRequest::requester_name),
                        json::field("recipient_key", &RemoteAccessRequest::recipient_key),
                        json::field("recipient_name", &RemoteAccessRequest::recipient_name),
                        json::field("requested", &RemoteAccessRequest::requested),
                        json::field("granted", &RemoteAccessRequest::granted),
                        json::field("status", &RemoteAccessRequest::status),
                        json::field("created_at", &RemoteAccessRequest::created_at),
                        json::field("expires_at", &RemoteAccessRequest::expires_at));
}

}  // namespace kestrion::protocol
