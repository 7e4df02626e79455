#include "gui/desktop/desktop.hpp"
#include "gui/desktop/worker_stop.hpp"

namespace kestrion::gui {

// Every worker in a fixed order, each ended before the next; then the jobs: none may go on into the
// process's exit, where the libraries they use are being torn down.
void Desktop::shutdown() {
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
}

}  // namespace kestrion::gui
