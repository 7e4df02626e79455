#pragma once
// When the next frame is due. The frame loop sleeps until the earliest requested repaint; a request from
// any thread moves that moment earlier and wakes the loop. Only while the window exists does a request
// reach the window system (between `start_waking` and `stop_waking`): a thread that asks before GLFW is
// set up (the first font build) or while it ends would race its start or touch a closing display. After
// `close` no request changes anything, so threads that outlive the window (jobs, watchers) can keep
// asking harmlessly.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace kestrion::gui {

class RepaintClock {
public:
    using Clock = std::chrono::steady_clock;

    // `wake` interrupts the loop's wait (glfwPostEmptyEvent); it is called from the requesting thread.
    explicit RepaintClock(std::function<void()> wake);

    // From now on requests wake the loop (the window is open).
    void start_waking();
    // Stops the wakes (the window system is about to end); returns once no wake is in progress.
    void stop_waking();

    void request_now();
    void request_after(Clock::duration delay);

    // For the loop: how long it may wait from `now` (none: until an event), and whether a frame is due.
    std::optional<Clock::duration> wait_from(Clock::time_point now) const;
    bool due(Clock::time_point now) const;
    // Called as a frame starts: the requests it answers are cleared; requests made during the frame stay.
    void start_frame();

    // Stops every later wake; returns once no wake is in progress.
    void close();

private:
    void request_at(Clock::time_point when);

    mutable std::mutex mutex_;
    std::function<void()> wake_;
    std::optional<Clock::time_point> deadline_;
    bool open_ = true;
    bool waking_ = false;
};

}  // namespace kestrion::gui
