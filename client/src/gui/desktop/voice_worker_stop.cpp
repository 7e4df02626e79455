#include <system_error>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/worker_stop.hpp"

namespace kestrion::gui {

void Desktop::stop_voice_worker() {
    if (!own_call) return;
    OwnCall call = std::move(*own_call);
    own_call.reset();
    if (call.worker) kill_worker(*call.worker);
    std::error_code ignored;
    std::filesystem::remove(call.control_file, ignored);
    std::filesystem::remove(call.status_file, ignored);
}

}  // namespace kestrion::gui
