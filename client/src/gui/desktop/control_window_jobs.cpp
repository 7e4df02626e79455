// The jobs of the Remote control window and the supervision of its three workers, which runs only
// while the window is open.

#include "api/endpoint_paths.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/worker_exit.hpp"

namespace kestrion::gui {
namespace {

using kestrion::api::HttpClient;
using kestrion::api::Method;
namespace paths = kestrion::api::paths;

template <typename Slot>
bool slot_has_exited(const std::optional<Slot>& slot) {
    return slot && slot->child && has_exited(*slot->child);
}

}  // namespace

void Desktop::supervise_control_workers() {
    if (slot_has_exited(control_host)) {
        control_host.reset();
        status = "Remote control host stopped";
    }
    if (slot_has_exited(control_sender)) {
        control_sender.reset();
        status = "Direct control connection stopped";
    }
    if (slot_has_exited(direct_video)) {
        direct_video.reset();
        status = "Direct game stream stopped";
    }
}

void Desktop::control_request_job(const Uuid& server, std::string recipient_key,
                                  protocol::ControlPermissions permissions) {
    task([server, body = protocol::CreateRemoteAccessRequest{std::move(recipient_key), permissions}](
             const HttpClient& client, const SigningKey& key, const std::string& base_url) -> ResultData {
        api<protocol::RemoteAccessRequest>(client, key, base_url, Method::post, paths::server_remote_access(server),
                                           kestrion::api::json(body));
        return ResultData::RemoteAccessRequests{api<std::vector<protocol::RemoteAccessRequest>>(
                                                    client, key, base_url, Method::get,
                                                    paths::server_remote_access(server)),
                                                server};
    });
}

void Desktop::control_stop_all_job(const Uuid& server) {
    task([server](const HttpClient& client, const SigningKey& key, const std::string& base_url) -> ResultData {
        api_empty(client, key, base_url, Method::delete_, paths::server_remote_access(server));
        return ResultData::Notice{"All remote control stopped"};
    });
}

void Desktop::control_end_job(const Uuid& request) {
    task([request](const HttpClient& client, const SigningKey& key, const std::string& base_url) -> ResultData {
        api_empty(client, key, base_url, Method::delete_, paths::remote_access(request));
        return ResultData::Notice{"Remote control session ended"};
    });
}

}  // namespace kestrion::gui
