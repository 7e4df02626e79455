/*
 * Carries one result from the hotkey thread to the session under a single mutex. Both ways of
 * completing meet in one function, where the first call wins and wakes the receiver.
 */
#include "emergency_hotkey/hotkey_signal.hpp"

#include <utility>

namespace kestrion::emergency_hotkey {

void SignalState::complete(bool pressed) { finish(pressed, std::nullopt); }

void SignalState::fail(std::string reason) { finish(false, std::move(reason)); }

void SignalState::finish(bool pressed, std::optional<std::string> failure) {
    const std::lock_guard lock(mutex_);
    if (completed_) return;
    completed_ = true;
    pressed_ = pressed;
    failure_ = std::move(failure);
    // Called under the lock so a receiver that is being dropped cannot lose its executor meanwhile.
    if (wake_) std::exchange(wake_, nullptr)();
}

bool SignalState::completed() const {
    const std::lock_guard lock(mutex_);
    return completed_;
}

bool SignalState::pressed() const {
    const std::lock_guard lock(mutex_);
    return pressed_;
}

std::optional<std::string> SignalState::failure() const {
    const std::lock_guard lock(mutex_);
    return failure_;
}

void SignalState::set_waker(std::function<void()> wake) {
    const std::lock_guard lock(mutex_);
    if (completed_) {
        wake();
        return;
    }
    wake_ = std::move(wake);
}

void SignalState::clear_waker() {
    const std::lock_guard lock(mutex_);
    wake_ = nullptr;
}

}  // namespace kestrion::emergency_hotkey
