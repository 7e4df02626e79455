#include "gui/shell/canberra_sound.hpp"

#include <canberra.h>

namespace kestrion::gui {

CanberraSound::CanberraSound() {
    if (ca_context_create(&context_) != CA_SUCCESS) {
        context_ = nullptr;
        return;
    }
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Kestrion Messenger", nullptr);
}

CanberraSound::~CanberraSound() {
    if (context_ != nullptr) ca_context_destroy(context_);
}

void CanberraSound::play() {
    // Asynchronous: libcanberra plays on its own thread; a missing theme or sound server is ignored.
    if (context_ != nullptr) ca_context_play(context_, 0, CA_PROP_EVENT_ID, "message-new-instant", nullptr);
}

}  // namespace kestrion::gui
