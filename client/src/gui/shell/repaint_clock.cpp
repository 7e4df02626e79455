#include "gui/shell/repaint_clock.hpp"

#include <utility>

namespace kestrion::gui {

RepaintClock::RepaintClock(std::function<void()> wake) : wake_(std::move(wake)) {}

void RepaintClock::start_waking() {
    const std::lock_guard lock(mutex_);
    waking_ = true;
}

void RepaintClock::stop_waking() {
    const std::lock_guard lock(mutex_);
    waking_ = false;
}

void RepaintClock::request_now() { request_at(Clock::now()); }

void RepaintClock::request_after(Clock::duration delay) { request_at(Clock::now() + delay); }

void RepaintClock::request_at(Clock::time_point when) {
    const std::lock_guard lock(mutex_);
    if (!open_) return;
    if (deadline_ && *deadline_ <= when) return;  // an earlier frame is already due: no need to wake
    deadline_ = when;
    // Under the lock, so `close` and `stop_waking` cannot finish while a wake is still reaching the
    // window system.
    if (waking_) wake_();
}

std::optional<RepaintClock::Clock::duration> RepaintClock::wait_from(Clock::time_point now) const {
    const std::lock_guard lock(mutex_);
    if (!deadline_) return std::nullopt;
    return *deadline_ > now ? *deadline_ - now : Clock::duration::zero();
}

bool RepaintClock::due(Clock::time_point now) const {
    const std::lock_guard lock(mutex_);
    return deadline_ && *deadline_ <= now;
}

void RepaintClock::start_frame() {
    const std::lock_guard lock(mutex_);
    if (deadline_ && *deadline_ <= Clock::now()) deadline_.reset();
}

void RepaintClock::close() {
    const std::lock_guard lock(mutex_);
    open_ = false;
}

}  // namespace kestrion::gui
