#include <set>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/worker_stop.hpp"

namespace kestrion::gui {

// Every worker in a fixed order, each ended before the next; then the jobs: none may go on into the
// process's exit, where the libraries they use are being torn down. What the workers held on the
// server (a call's membership, a share, a remote-control session) is ended meanwhile, so the others
// see the user gone at once instead of a minute later, or an hour for a session.
void Desktop::shutdown() {
    const ClosingEndings endings(server_url, identity, stop_workers_for_close());
    close_jobs();
}

std::vector<ServerEnding> Desktop::stop_workers_for_close() {
    std::set<Uuid> sessions;
    if (control_host) sessions.insert(control_host->request);
    if (control_sender) sessions.insert(control_sender->request);
    if (direct_video) sessions.insert(direct_video->request);
    std::vector<ServerEnding> endings;
    for (const Uuid& request : sessions) endings.push_back(ending_control_session(request));
    stop_control_host();
    stop_control_sender();
    stop_p2p_video();
    const std::optional<Uuid> call_channel = own_call ? std::optional(own_call->channel) : std::nullopt;
    stop_voice_worker();
    if (call_channel) endings.push_back(leaving_voice(*call_channel));
    if (screen_share_worker) {
        auto worker = std::move(screen_share_worker);
        kill_worker(*worker);
        if (screen_share_channel) {
            endings.push_back(ending_screen_share(*screen_share_channel, call_channel != screen_share_channel));
        }
    }
    auto viewers = std::move(screen_viewers);
    screen_viewers.clear();
    for (auto& viewer : viewers) {
        if (viewer) kill_worker(*viewer);
    }
    return endings;
}

}  // namespace kestrion::gui
