// The jobs of the Remote control window and the exit checks of its three workers.

#include "api/endpoint_paths.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/worker_exit.hpp"

namespace kestrion::gui {
namespace {

using kestrion::api::HttpClient;
using kestrion::api::Method;
namespace paths = kestrion::api::paths;

constexpr const char* ended_here_text = "Remote control session ended";

// An exited worker leaves its slot; the status line, and the window while the reason is known, say so.
// Its request is asked about once more: a worker often ends because its session did.
template <typename Slot>
void note_exit(Desktop& desktop, std::optional<Slot>& slot, const char* what) {
    if (!slot || !slot->child || !has_exited(*slot->child)) return;
    auto reason = stop_with_reason(*slot->child, what);
    desktop.sessions_to_recheck.insert(slot->request);
    slot.reset();
    desktop.status = reason.value_or(what);
    if (reason) desktop.control_stop_note = std::move(reason);
}

}  // namespace

void Desktop::supervise_control_exits() {
    note_exit(*this, control_host, "Remote control host stopped");
    note_exit(*this, control_sender, "Direct control connection stopped");
    note_exit(*this, direct_video, "Direct game stream stopped");
}

void Desktop::control_request_job(const Uuid& server, std::string recipient_key,
                                  protocol::ControlPermissions permissions) {
    user_task([server, body = protocol::CreateRemoteAccessRequest{std::move(recipient_key), permissions}](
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
    // Every session aimed at this computer ends here at once; the server hears of it next.
    if (control_host && control_host->server == server) end_control_session(control_host->request, ended_here_text);
    if (direct_video && direct_video->hosting && direct_video->server == server) {
        end_control_session(direct_video->request, ended_here_text);
    }
    end_on_server_then(ending_control_sessions_of(server),
                       [this] { on_result(ResultData::Notice{"All remote control stopped"}); });
}

void Desktop::control_end_job(const Uuid& request) {
    end_control_session(request, ended_here_text);
    end_on_server_then(ending_control_session(request),
                       [this] { on_result(ResultData::Notice{ended_here_text}); });
}

}  // namespace kestrion::gui
