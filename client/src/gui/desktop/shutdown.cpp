#include "gui/desktop/desktop.hpp"
#include "gui/desktop/worker_stop.hpp"

namespace kestrion::gui {
namespace {

// What the user's sends answered while the jobs closed, for the outbox only: the window is gone.
void settle_last_sends(Desktop& desktop) {
    while (auto received = desktop.result_receiver.try_receive()) {
        if (const auto* error = std::get_if<JobError>(&*received)) {
            if (error->send_failure) desktop.keep_unsent(*error->send_failure, error->message());
        } else {
            desktop.settle_outgoing(std::get<ResultData>(*received));
        }
    }
}

}  // namespace

// Every worker in a fixed order, each ended before the next; then the jobs: none may go on into the
// process's exit, where the libraries they use are being torn down. What of the user's did not go by
// then is kept for the next start.
void Desktop::shutdown() {
    // On disk before anything waits: a start made meanwhile finds what is still on its way.
    save_unsent_messages(true);
    stop_control_host();
    stop_control_sender();
    stop_p2p_video();
    stop_voice_worker();
    if (screen_share_worker) {
        auto worker = std::move(screen_share_worker);
        kill_worker(*worker);
    }
    auto viewers = std::move(screen_viewers);
    screen_viewers.clear();
    for (auto& viewer : viewers) {
        if (viewer) kill_worker(*viewer);
    }
    close_jobs();
    settle_last_sends(*this);
    save_unsent_messages(true);
}

}  // namespace kestrion::gui
