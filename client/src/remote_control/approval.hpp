#pragma once
// Whether a remote-access request, as the server returned it, is an active approval for exactly this
// pair of peers and the permissions this session switches on.

#include <cstdint>
#include <string>

#include "protocol/records/remote_access_records.hpp"

namespace kestrion::remote_control {

struct ApprovalTerms {
    std::string recipient_key;   // the host's public-key text
    std::string requester_key;   // the controller's (or viewer's) public-key text
    protocol::ControlPermissions wanted;
};

enum class ApprovalVerdict { active, nothing_granted, not_active };

// Texts compare byte for byte; `now` is the current UTC second. At the start of a session at least one
// permission must be wanted; later re-checks only ask that nothing wanted has been withdrawn.
ApprovalVerdict judge_approval(const protocol::RemoteAccessRequest& request, const ApprovalTerms& terms,
                               std::int64_t now, bool at_start);

// Throws "control request has no granted permissions" or "control request is not an active approval
// for these peers and permissions" unless the verdict is active.
void require_active_approval(ApprovalVerdict verdict);

}  // namespace kestrion::remote_control
