// A remote-control session lives as long as its request is accepted on the server. Whichever side ends
// it (or lets it end by closing), the workers that serve it here stop as soon as this desktop learns
// of it, and the Remote control window says so: the controller's sender would otherwise go on taking
// the keyboard, and the host's input worker go on listening for a day. While a worker runs, its
// request is read again every second; every new list of requests is looked at too.

#include <set>
#include <utility>

#include "api/endpoint_paths.hpp"
#include "api/status_error.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/frame_timer.hpp"

namespace kestrion::gui {
namespace {

using kestrion::api::HttpClient;
namespace paths = kestrion::api::paths;

// A session ended on the other side is over here within two of these, its check's answer included.
constexpr auto session_check_period = std::chrono::seconds(1);
constexpr const char* session_over_text = "Remote control stopped: the session has ended";
constexpr std::string_view accepted_status = "accepted";
// What a server answers for a request it does not have (any more) for this user.
constexpr unsigned not_found_status = 404;
constexpr unsigned gone_status = 410;

bool no_such_request(const kestrion::api::StatusError& refusal) {
    return refusal.status() == not_found_status || refusal.status() == gone_status;
}

using SessionRequests = ResultData::ControlSessions;

// The state of each request; one the server could not be asked about is left for the next check.
SessionRequests read_sessions(const HttpClient& client, const SigningKey& key, const std::string& base_url,
                              const std::set<Uuid>& requests) {
    SessionRequests found;
    for (const Uuid& request : requests) {
        try {
            found.requests.emplace_back(request, Desktop::api<protocol::RemoteAccessRequest>(
                                                     client, key, base_url, kestrion::api::Method::get,
                                                     paths::remote_access(request)));
        } catch (const kestrion::api::StatusError& refusal) {
            if (no_such_request(refusal)) found.requests.emplace_back(request, std::nullopt);
        } catch (const std::exception&) {
            // Out of reach: the host's worker decides on its own whether that ends the session.
        }
    }
    return found;
}

}  // namespace

void Desktop::end_control_session(const Uuid& request, const std::string& why) {
    bool ended = false;
    if (control_sender && control_sender->request == request) {
        stop_control_sender();
        ended = true;
    }
    if (control_host && control_host->request == request) {
        stop_control_host();
        ended = true;
    }
    if (direct_video && direct_video->request == request) {
        stop_p2p_video();
        ended = true;
    }
    if (!ended) return;
    status = why;
    control_stop_note = why;
}

void Desktop::end_control_sessions_not_accepted() {
    for (const protocol::RemoteAccessRequest& request : control_requests) {
        if (request.status != accepted_status) end_control_session(request.id, session_over_text);
    }
}

void Desktop::on_result(ResultData::ControlSessions&& result) {
    for (auto& [request, current] : result.requests) {
        if (current) {
            for (auto& listed : control_requests) {
                if (listed.id == request) listed = *current;
            }
        }
        const bool rechecked = sessions_rechecked.erase(request) != 0;
        if (current && current->status == accepted_status) continue;
        end_control_session(request, session_over_text);
        // Its worker had ended already: the window says why, as it would have said it for a running one.
        if (rechecked) status = control_stop_note = session_over_text;
    }
}

void Desktop::supervise_control_workers() {
    // The exit checks (control_window_jobs.cpp) first: a worker that has ended needs no question.
    supervise_control_exits();
    std::set<Uuid> running = sessions_to_recheck;
    if (control_host) running.insert(control_host->request);
    if (control_sender) running.insert(control_sender->request);
    if (direct_video) running.insert(direct_video->request);
    // A running check wakes the frame with its answer.
    if (running.empty() || session_check_running->load()) return;
    const auto now = services.clock->now();
    if (!frame_timer_due(*services.gui, last_session_check, session_check_period, now)) return;
    last_session_check = now;
    sessions_rechecked = std::exchange(sessions_to_recheck, {});
    background_task(
        [running = std::move(running)](const HttpClient& client, const SigningKey& key,
                                       const std::string& base_url) -> ResultData {
            return read_sessions(client, key, base_url, running);
        },
        session_check_running);
}

}  // namespace kestrion::gui
