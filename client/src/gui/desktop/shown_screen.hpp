#pragma once
// The screen the user is on, as the job threads may read it: the UI thread publishes it as it starts a
// job, and a page waiting for a thread asks whether its screen is still the one shown.

#include <memory>
#include <mutex>

#include "gui/desktop/screen.hpp"

namespace kestrion::gui {

class ShownScreen {
public:
    void publish(const Screen& screen) {
        const std::lock_guard lock(mutex_);
        screen_ = screen;
    }
    bool is(const Screen& screen) const {
        const std::lock_guard lock(mutex_);
        return screen_ == screen;
    }

private:
    mutable std::mutex mutex_;
    Screen screen_;
};

}  // namespace kestrion::gui
