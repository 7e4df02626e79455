#include <system_error>

#include "gui/desktop/desktop.hpp"

namespace kestrion::gui {

void Desktop::stop_voice_worker() {
    if (voice_worker) {
        try {
            voice_worker->kill();
            voice_worker->wait();
        } catch (const std::exception&) {
            // Already ended and reaped: nothing is left to stop.
        }
        voice_worker.reset();
    }
    voice_worker_channel.reset();
    if (voice_control_path) {
        std::error_code ignored;
        std::filesystem::remove(*voice_control_path, ignored);
        voice_control_path.reset();
    }
}

}  // namespace kestrion::gui
