#pragma once
// The event sound through libcanberra, in-process: the sound theme's "message-new-instant". Silent
// where no sound system runs; never blocks the frame.

#include "gui/desktop/event_sound.hpp"

struct ca_context;

namespace kestrion::gui {

class CanberraSound final : public EventSound {
public:
    CanberraSound();
    CanberraSound(const CanberraSound&) = delete;
    CanberraSound& operator=(const CanberraSound&) = delete;
    ~CanberraSound() override;

    void play() override;

private:
    ca_context* context_ = nullptr;
};

}  // namespace kestrion::gui
