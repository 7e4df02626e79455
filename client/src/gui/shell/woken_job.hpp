#pragma once
// Work on a thread of its own whose result is there before it asks the frame loop for the frame that
// takes it. A std::async's future is ready only once its function has returned, so a repaint asked for
// from inside the function could find the result not yet there, and the loop slept on with it (a new
// atlas left undrawn until some other event came). Dropping or replacing a job waits for its thread.

#include <chrono>
#include <exception>
#include <future>
#include <utility>

#include "gui/shell/repaint_clock.hpp"

namespace kestrion::gui {

template <typename T>
class WokenJob {
public:
    WokenJob() = default;
    template <typename Work>
    WokenJob(RepaintClock& repaint, Work work) {
        std::promise<T> promise;
        result_ = promise.get_future();
        thread_ = std::async(std::launch::async, [&repaint, work = std::move(work), promise = std::move(promise)]() mutable {
            try {
                promise.set_value(work());
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
            repaint.request_now();
        });
    }

    // Whether there is a result to take, done or not.
    bool valid() const { return result_.valid(); }
    bool ready() const { return result_.valid() && result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    void wait() const { result_.wait(); }
    T get() { return result_.get(); }

private:
    std::future<T> result_;
    std::future<void> thread_;   // last: dropping it waits for the thread
};

}  // namespace kestrion::gui
