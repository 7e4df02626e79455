#include "audio/shared_host_start.hpp"

#include <thread>
#include <utility>

#include "api/deadline.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::audio {

SharedHostStart::SharedHostStart(Factory factory, std::chrono::milliseconds limit)
    : factory_(std::move(factory)), limit_(limit) {}

std::shared_ptr<SharedHostStart::Start> SharedHostStart::begin_start() {
    auto start = std::make_shared<Start>();
    std::promise<void> ended;
    start->ended = ended.get_future().share();
    // Detached: a start that never ends must not hold up the caller, nor the process's exit.
    std::thread([start, ended = std::move(ended), factory = factory_]() mutable {
        try {
            start->host = factory();
        } catch (...) {
            start->failure = std::current_exception();
        }
        ended.set_value();
    }).detach();
    return start;
}

std::shared_ptr<AudioHost> SharedHostStart::get() {
    for (;;) {
        std::shared_ptr<Start> start;
        {
            const std::lock_guard lock(guard_);
            if (auto host = living_.lock()) return host;
            if (!starting_) starting_ = begin_start();
            start = starting_;
        }
        if (start->ended.wait_for(limit_) != std::future_status::ready) {
            throw Error("the sound system did not answer within " + api::describe_limit(limit_));
        }
        const std::lock_guard lock(guard_);
        if (starting_ == start) starting_.reset();
        if (auto host = living_.lock()) return host;
        if (start->failure) std::rethrow_exception(start->failure);
        if (start->host) {
            living_ = start->host;
            return std::move(start->host);
        }
        // Another caller took this start's host, and it has been let go already: start afresh.
    }
}

}  // namespace kestrion::audio
