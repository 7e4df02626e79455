#pragma once
// The one-shot channel between the hotkey thread and the host session: the thread completes it once,
// as pressed or (when it ends without the key) as closed; the session polls it and can ask to be woken.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kestrion::emergency_hotkey {

class SignalState {
public:
    // Completes the channel once; later calls do nothing. The waker runs on the calling thread.
    void complete(bool pressed);
    // Completes it unpressed because the thread lost what it watched (the X server went away).
    void fail(std::string reason);

    bool completed() const;
    bool pressed() const;
    std::optional<std::string> failure() const;
    // Runs `wake` once the channel completes (at once when it already has); replaces an earlier waker.
    void set_waker(std::function<void()> wake);
    void clear_waker();

private:
    void finish(bool pressed, std::optional<std::string> failure);

    mutable std::mutex mutex_;
    bool completed_ = false;
    bool pressed_ = false;
    std::optional<std::string> failure_;
    std::function<void()> wake_;
};

// The receiving end. Dropping it drops only the waker: a later press finds nobody and is lost.
class HotkeySignal {
public:
    explicit HotkeySignal(std::shared_ptr<SignalState> state) : state_(std::move(state)) {}
    HotkeySignal(HotkeySignal&&) noexcept = default;
    HotkeySignal& operator=(HotkeySignal&&) noexcept = default;
    ~HotkeySignal() {
        if (state_) state_->clear_waker();
    }

    // True once the hotkey was pressed or its thread ended; both are an emergency stop.
    bool completed() const { return state_->completed(); }
    bool pressed() const { return state_->pressed(); }
    // Why the thread ended without the key, when that was a failure rather than its plain end.
    std::optional<std::string> failure() const { return state_->failure(); }
    // `wake` is called from the hotkey thread: it must only post to the session's executor.
    void set_waker(std::function<void()> wake) { state_->set_waker(std::move(wake)); }

private:
    std::shared_ptr<SignalState> state_;
};

}  // namespace kestrion::emergency_hotkey
