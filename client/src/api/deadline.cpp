/*
 * Lets a chain of asynchronous steps share one limit whose run-out is final: the timer or
 * cut_short() marks the shared state expired and calls the abort armed at that moment, if there is
 * one. A step arms its abort through watch() and disarms it by dropping the Watch. After expiry
 * restart() does nothing and watch() throws.
 */
#include "api/deadline.hpp"

#include <utility>

#include <fmt/format.h>

#include "protocol/core/error.hpp"

namespace kestrion::api {

// Shared with the timer's handler, which may run after the Deadline is gone (with operation_aborted).
struct Deadline::Pending {
    bool expired = false;
    std::function<void()> abort;
    std::uint64_t step = 0;   // which watch armed `abort`, so an older watch never disarms a newer one

    void expire() {
        expired = true;
        // The abort is taken out before it is called, so it runs once at most, even if it destroys
        // its own Watch or expire() is reached again.
        if (auto armed = std::exchange(abort, nullptr)) armed();
    }
};

Deadline::Deadline(const boost::asio::any_io_executor& executor, std::chrono::steady_clock::duration limit)
    : pending_(std::make_shared<Pending>()), limit_(limit), timer_(executor, limit) {
    arm();
}

void Deadline::arm() {
    timer_.async_wait([weak = std::weak_ptr<Pending>(pending_)](const boost::system::error_code& error) {
        const auto pending = weak.lock();
        if (error || !pending) return;
        pending->expire();
    });
}

void Deadline::restart() {
    if (pending_->expired) return;
    timer_.expires_after(limit_);   // the earlier wait completes with operation_aborted and does nothing
    arm();
}

Deadline::~Deadline() {
    pending_->abort = nullptr;
    timer_.cancel();
}

bool Deadline::expired() const { return pending_->expired; }

void Deadline::cut_short() {
    if (pending_->expired) return;
    timer_.cancel();
    pending_->expire();
}

Deadline::Watch::~Watch() {
    // If one watch got step 1 and a later one step 2, the first to die sees 2 != 1 and leaves the
    // newer abort armed.
    if (pending_ && pending_->step == step_) pending_->abort = nullptr;
}

Deadline::Watch Deadline::watch(std::function<void()> abort) {
    if (pending_->expired) throw Error("time limit reached");
    pending_->abort = std::move(abort);
    return Watch(pending_, ++pending_->step);
}

Deadline::Watch Deadline::watch(Deadline* deadline, std::function<void()> abort) {
    if (deadline == nullptr) return Watch();
    return deadline->watch(std::move(abort));
}

std::string describe_limit(std::chrono::steady_clock::duration limit) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
    if (milliseconds % 1000 == 0) return fmt::format("{} s", milliseconds / 1000);
    return fmt::format("{} ms", milliseconds);
}

}  // namespace kestrion::api
