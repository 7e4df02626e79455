#pragma once
// One time limit over a chain of asynchronous steps (resolve, connect, handshake, write, read). Asio
// 1.74 has no per-operation cancellation, so each step names how to abort itself while it runs (cancel
// the resolver, close the socket); when the time is up, the step in progress is aborted and fails, and
// any later step refuses to start. The timer and the steps must run on one thread, as they do on the
// single-threaded io_context of a command run or a desktop job.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

namespace kestrion::api {

class Deadline {
    struct Pending;

public:
    Deadline(const boost::asio::any_io_executor& executor, std::chrono::steady_clock::duration limit);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    bool expired() const;

    // Runs the limit out now, as if its time were up: the step in progress is aborted and no later
    // step starts. For a request that is cancelled from outside.
    void cut_short();

    // Starts the whole limit again from now, unless it has already run out: an idle limit restarts it
    // before every step, so only a step that makes no progress for the whole period runs out.
    void restart();

    // Keeps a step's abort armed for as long as it lives.
    class Watch {
    public:
        Watch() = default;
        Watch(Watch&& other) noexcept : pending_(std::move(other.pending_)), step_(other.step_) {}
        Watch& operator=(Watch&&) = delete;
        ~Watch();

    private:
        friend class Deadline;
        Watch(std::shared_ptr<Pending> pending, std::uint64_t step) : pending_(std::move(pending)), step_(step) {}
        std::shared_ptr<Pending> pending_;
        std::uint64_t step_ = 0;
    };

    // Arms `abort` for the step about to start; throws Error("time limit reached") when the time is
    // already up, so the step never starts.
    [[nodiscard]] Watch watch(std::function<void()> abort);

    // The same for code that may run with or without a limit: no deadline, no watch.
    [[nodiscard]] static Watch watch(Deadline* deadline, std::function<void()> abort);

private:
    void arm();

    std::shared_ptr<Pending> pending_;
    std::chrono::steady_clock::duration limit_;
    boost::asio::steady_timer timer_;
};

// A limit as people read it in an error: "30 s", or "250 ms" when it is not whole seconds.
std::string describe_limit(std::chrono::steady_clock::duration limit);

}  // namespace kestrion::api
