// The host's answers to remote-access requests: approve or reject, change what is granted, or end it.
#include "api/endpoint_paths.hpp"
#include "gui/desktop/desktop.hpp"

namespace kestrion::gui {
namespace {

namespace rest = kestrion::api;

// Sends the host's decisions to the server as PATCH requests in user tasks. Each returns the
// changed request in a Notice, whose handler replaces the entry with the same id in
// control_requests and then calls end_control_sessions_not_accepted. Nothing in the local state
// changes before that answer.
bool grants_anything(const protocol::ControlPermissions& permissions) {
    return permissions.keyboard || permissions.mouse || permissions.gamepad;
}

}  // namespace

void Desktop::respond_control(const Uuid& request, bool accepted, protocol::ControlPermissions permissions) {
    // Everything is captured by value, as `request` is a reference that need not outlive this
    // call.
    user_task([request, accepted, permissions](const rest::HttpClient& client, const SigningKey& key,
                                               const std::string& base_url) -> ResultData {
        auto answered = api<protocol::RemoteAccessRequest>(
            client, key, base_url, rest::Method::patch, rest::paths::remote_access(request),
            rest::json(protocol::RespondRemoteAccessRequest{.accepted = accepted, .permissions = permissions}));
        // A text that is not empty also makes the handler play the sound, set the status line and
        // refresh the servers.
        return ResultData::Notice{
            .text = accepted ? "Remote control approved for this session" : "Remote control rejected",
            .changed_request = std::move(answered)};
    });
}

// Clearing every permission ends the session instead of leaving an approval that grants nothing.
void Desktop::update_control_permissions(const Uuid& request, protocol::ControlPermissions permissions) {
    // Keyboard alone is enough to go on to the PATCH; with all three false, only the end job is
    // started.
    if (!grants_anything(permissions)) {
        control_end_job(request);
        return;
    }
    user_task([request, permissions](const rest::HttpClient& client, const SigningKey& key,
                                     const std::string& base_url) -> ResultData {
        auto changed = api<protocol::RemoteAccessRequest>(
            client, key, base_url, rest::Method::patch, rest::paths::remote_access_permissions(request),
            rest::json(protocol::UpdateRemoteAccessPermissions{.permissions = permissions}));
        return ResultData::Notice{.text = "Remote control permissions updated", .changed_request = std::move(changed)};
    });
}

}  // namespace kestrion::gui
