/*
 * Judges a request record against the terms of a session and turns the verdict into an exception
 * where the caller wants one. Keeping the two apart lets a caller look at the verdict without
 * throwing.
 */
#include "remote_control/approval.hpp"

#include "protocol/core/error.hpp"

namespace kestrion::remote_control {

namespace {

// Each wanted permission must be granted, while extra grants do no harm: wanting only the mouse
// passes with keyboard and mouse granted. Wanting nothing passes too, which is why the start of a
// session also asks wants_any.
bool grants(const protocol::ControlPermissions& granted, const protocol::ControlPermissions& wanted) {
    return (!wanted.keyboard || granted.keyboard) && (!wanted.mouse || granted.mouse) &&
           (!wanted.gamepad || granted.gamepad);
}

bool wants_any(const protocol::ControlPermissions& wanted) { return wanted.keyboard || wanted.mouse || wanted.gamepad; }

}  // namespace

ApprovalVerdict judge_approval(const protocol::RemoteAccessRequest& request, const ApprovalTerms& terms,
                               std::int64_t now, bool at_start) {
    // Must come first, because the grants are dereferenced below.
    if (!request.granted) return at_start ? ApprovalVerdict::nothing_granted : ApprovalVerdict::not_active;
    // The expiry second itself no longer counts: with expires_at equal to now the approval is
    // over.
    const bool active = request.status == "accepted" && request.recipient_key == terms.recipient_key &&
                        request.requester_key == terms.requester_key && (!at_start || wants_any(terms.wanted)) &&
                        grants(*request.granted, terms.wanted) && request.expires_at > now;
    return active ? ApprovalVerdict::active : ApprovalVerdict::not_active;
}

void require_active_approval(ApprovalVerdict verdict) {
    switch (verdict) {
        case ApprovalVerdict::active: return;
        case ApprovalVerdict::nothing_granted: throw Error("control request has no granted permissions");
        case ApprovalVerdict::not_active:
            throw Error("control request is not an active approval for these peers and permissions");
    }
}

}  // namespace kestrion::remote_control
