/*
 * Notes when a worker's beat last changed; a repeated beat renews only the read time.
 */
#include "gui/desktop/own_call.hpp"

namespace kestrion::gui {

void WorkerBeat::saw(const std::optional<audio::VoiceCallStatus>& status, TimePoint now) {
    read_ = now;
    if (!status) return;
    if (!last_ || last_->beat != status->beat) moved_ = now;
    last_ = status;
}

}  // namespace kestrion::gui
