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
// Its request is asked about once more: a worker often ends because its session did. Gives the request
// of the worker that exited.
template <typename Slot>
std::optional<Uuid> note_exit(Desktop& desktop, std::optional<Slot>& slot, const char* what) {
    if (!slot || !slot->child || !has_exited(*slot->child)) return std::nullopt;
    auto reason = stop_with_reason(*slot->child, what);
    const Uuid request = slot->request;
    desktop.sessions_to_recheck.insert(request);
    slot.reset();
    desktop.status = reason.value_or(what);
    if (reason) desktop.control_stop_note = std::move(reason);
    return request;
}

}  // namespace

// A host or sender that ended on its own (a crash, a kill, a lost link) did none of the stop's clean-up:
// whatever its injection held is let go here, and the session ends on the server, so that the other
// side learns it is over at its next check instead of at its next key.
void Desktop::supervise_control_exits() {
    if (const auto request = note_exit(*this, control_host, "Remote control host stopped")) {
        release_host_input_job();
        end_dead_workers_session(*request);
    }
    if (const auto request = note_exit(*this, control_sender, "Direct control connection stopped")) {
        end_dead_workers_session(*request);
    }
    note_exit(*this, direct_video, "Direct game stream stopped");
    note_direct_stream_flowing();
}

// The stream is no longer connecting once its worker says its media flows; what the line said since
// stands.
void Desktop::note_direct_stream_flowing() {
    if (!direct_video || direct_video->flowing || !direct_video->child) return;
    if (!direct_video->child->reported_direct_stream_flowing()) return;
    direct_video->flowing = true;
    if (status == direct_video->connecting_text) status.reset();
}

// What else served the session stops for the same reason, which the status line keeps.
void Desktop::end_dead_workers_session(const Uuid& request) {
    if (status) end_control_session(request, *status);
    control_end_job(request, {});
}

void Desktop::release_host_input_job() {
    if (!services.release_host_input) return;
    user_task([release = services.release_host_input](const HttpClient&, const SigningKey&,
                                                      const std::string&) -> ResultData {
        release();
        return ResultData::Notice{};
    });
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

// The row shows the ended request as soon as the server has it: its buttons go with the answer.
void Desktop::control_end_job(const Uuid& request, std::string done_text) {
    end_control_session(request, ended_here_text);
    end_on_server_then(ending_control_session(request), [this, request, done_text = std::move(done_text)] {
        user_task([request, done_text](const HttpClient& client, const SigningKey& key,
                                       const std::string& base_url) -> ResultData {
            // The session is over on the server whatever this read does; without it the row waits for
            // the next list.
            std::optional<protocol::RemoteAccessRequest> ended;
            try {
                ended = api<protocol::RemoteAccessRequest>(client, key, base_url, Method::get,
                                                           paths::remote_access(request));
            } catch (const std::exception&) {
            }
            return ResultData::Notice{.text = done_text, .changed_request = std::move(ended)};
        });
    });
}

}  // namespace kestrion::gui
