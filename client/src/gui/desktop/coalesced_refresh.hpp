#pragma once
// A list refresh that runs at most once at a time. Events can ask for the same list hundreds of times
// in a moment; each answer is the whole list, so one refresh running and one waiting behind it (for
// whatever changed after the first left) serve them all.

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace kestrion::gui {

// Set while a job runs; the job's thread clears it just before its value goes out (jobs.cpp).
using JobRunning = std::shared_ptr<std::atomic<bool>>;

inline JobRunning make_job_running() { return std::make_shared<std::atomic<bool>>(false); }

// For the UI thread. `Argument` is what a refresh is started with (a server, a list of ids); a later
// request's argument replaces the waiting one.
template <typename Argument>
class CoalescedRefresh {
public:
    // The argument to start the refresh with now, which marks it running; or nothing, when one is
    // running and this request now waits behind it.
    std::optional<Argument> request(Argument argument) {
        if (running_->load()) {
            waiting_ = std::move(argument);
            return std::nullopt;
        }
        running_->store(true);
        return argument;
    }

    // Once the running refresh has ended: the waiting argument to start now (running again), if any.
    std::optional<Argument> take_waiting() {
        if (running_->load() || !waiting_) return std::nullopt;
        running_->store(true);
        return std::exchange(waiting_, std::nullopt);
    }

    // The flag the refresh's job clears as it ends.
    const JobRunning& running() const { return running_; }

private:
    JobRunning running_ = make_job_running();
    std::optional<Argument> waiting_;
};

}  // namespace kestrion::gui
