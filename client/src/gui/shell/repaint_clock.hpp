#pragma once
// When the next frame is due. The frame loop sleeps until the earliest requested repaint; a request from
// any thread moves that moment earlier and wakes the loop. After `close` no request touches the window
// system any more, so threads that outlive the window (jobs, watchers) can keep asking harmlessly.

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
};

}  // namespace kestrion::gui
