#include <set>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/worker_stop.hpp"

namespace kestrion::gui {
namespace {

// What the user's sends answered or learned while the jobs closed, and what the files' thread took
// over, for the outbox only: the window is gone.
void settle_last_sends(Desktop& desktop) {
    while (auto received = desktop.result_receiver.try_receive()) {
        if (const auto* error = std::get_if<JobError>(&*received)) {
            if (error->send_failure) desktop.keep_unsent(*error->send_failure, error->message());
            continue;
        }
        auto& result = std::get<ResultData>(*received);
        if (auto* restored = std::get_if<ResultData::UnsentRestored>(&result.value)) {
            desktop.on_result(std::move(*restored));
        } else {
            desktop.settle_outgoing(result);
        }
    }
}

}  // namespace

// Every worker in a fixed order, each ended before the next; then the jobs: none may go on into the
// process's exit, where the libraries they use are being torn down. What the workers held on the
// server (a call's membership, a share, a remote-control session) is ended meanwhile, so the others
// see the user gone at once instead of a minute later, or an hour for a session. What of the user's
// did not go by then is kept for the next start.
void Desktop::shutdown() {
    // On disk while the rest ends: a start made meanwhile finds what is still on its way, and takes it
    // over once this process has ended. What another desktop leaves from now on is for one that runs on.
    save_unsent_messages();
    if (unsent.keeper) unsent.keeper->stop_taking_over();
    std::vector<ServerEnding> endings = stop_workers_for_close();
    // What was still asked again gets its last try beside them.
    for (ServerEnding& ending : endings_not_done()) endings.push_back(std::move(ending));
    const ClosingEndings closing(server_url, identity, std::move(endings));
    close_jobs();
    settle_last_sends(*this);
    keep_unsent_at_exit();
    finish_settings_writes();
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
        if (viewer.worker) kill_worker(*viewer.worker);
    }
    return endings;
}

}  // namespace kestrion::gui
