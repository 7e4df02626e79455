#include "gui/desktop/desktop.hpp"
#include "gui/desktop/worker_stop.hpp"

namespace kestrion::gui {

void Desktop::stop_voice_worker() {
    if (!own_call) return;
    OwnCall call = std::move(*own_call);
    own_call.reset();
    if (call.worker) kill_worker(*call.worker);
    // After the call's last write of them, on the same thread.
    remove_call_file(call.control_file);
    remove_call_file(call.status_file);
}

}  // namespace kestrion::gui
