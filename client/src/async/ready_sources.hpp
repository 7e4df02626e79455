#pragma once
// Waiting on several asynchronous sources at once from one loop, one ready source per turn.
//
// Each source runs one operation at a time; its outcome is kept until the loop takes it, so nothing a
// source produced is lost while the loop handles another one. When several have finished, the search
// starts at a random source and goes round in index order, so a busy source cannot starve the others.
//
//     ReadySources<Outcome> sources(executor, 2);
//     sources.start(0, [&]() -> awaitable<Outcome> { ... }, [&] { pipe.cancel(); });
//     ...
//     std::exception_ptr failure;
//     try {
//         for (;;) { const auto ready = co_await sources.next(); auto outcome = sources.take(ready); ... }
//     } catch (...) { failure = std::current_exception(); }
//     co_await sources.stop();   // before anything the operations use goes away
//
// Everything runs on one thread (the run's io_context).

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kestrion::async {

template <typename Outcome>
class ReadySources {
public:
    ReadySources(const boost::asio::any_io_executor& executor, std::size_t count)
        : state_(std::make_shared<State>(executor, count)), random_(std::random_device{}()) {}
    ReadySources(const ReadySources&) = delete;
    ReadySources& operator=(const ReadySources&) = delete;

    // Starts the next operation of an idle source. `operation()` gives an awaitable<Outcome>; it is kept
    // alive until that finishes. `cancel()` makes a running operation finish early, for `stop`.
    template <typename Operation, typename Cancel>
    void start(std::size_t index, Operation operation, Cancel cancel) {
        Slot& slot = state_->slots.at(index);
        if (slot.phase != Phase::idle || state_->stopping) throw std::logic_error("source started twice or after stop");
        slot.phase = Phase::running;
        slot.cancel = std::move(cancel);
        boost::asio::co_spawn(state_->wake.get_executor(), run(state_, index, std::move(operation)),
                              boost::asio::detached);
    }

    // Waits until a started source has finished and names one that has.
    boost::asio::awaitable<std::size_t> next() {
        for (;;) {
            if (const auto ready = pick_finished()) co_return *ready;
            co_await sleep_until_woken();
        }
    }

    bool finished(std::size_t index) const { return state_->slots.at(index).phase == Phase::finished; }

    // A finished source's outcome (its failure is rethrown); the source is idle again.
    Outcome take(std::size_t index) {
        Slot& slot = state_->slots.at(index);
        if (slot.phase != Phase::finished) throw std::logic_error("source taken before it finished");
        slot.phase = Phase::idle;
        if (const auto failure = std::exchange(slot.failure, nullptr)) std::rethrow_exception(failure);
        Outcome outcome = std::move(*slot.outcome);
        slot.outcome.reset();
        return outcome;
    }

    // Cancels one source's running operation and waits until it has finished; whatever it produced is
    // dropped and the source is idle again. An idle source is left as it is.
    boost::asio::awaitable<void> discard(std::size_t index) {
        Slot& slot = state_->slots.at(index);
        if (slot.phase == Phase::running && slot.cancel) slot.cancel();
        while (slot.phase == Phase::running) co_await sleep_until_woken();
        slot.phase = Phase::idle;
        slot.outcome.reset();
        slot.failure = nullptr;
    }

    // Cancels every running operation and waits until all have finished; their outcomes are dropped.
    // An operation started but not yet under way does not begin at all. Sources cannot start again.
    boost::asio::awaitable<void> stop() {
        state_->stopping = true;
        for (Slot& slot : state_->slots) {
            if (slot.phase == Phase::running && slot.cancel) slot.cancel();
        }
        while (any_running()) co_await sleep_until_woken();
        for (Slot& slot : state_->slots) {
            slot.phase = Phase::idle;
            slot.outcome.reset();
            slot.failure = nullptr;
        }
    }

private:
    enum class Phase { idle, running, finished };
    struct Slot {
        Phase phase = Phase::idle;
        std::optional<Outcome> outcome;
        std::exception_ptr failure;
        std::function<void()> cancel;
    };
    struct State {
        State(const boost::asio::any_io_executor& executor, std::size_t count) : wake(executor), slots(count) {}
        boost::asio::steady_timer wake;   // cancelled whenever an operation finishes
        std::vector<Slot> slots;
        bool stopping = false;
    };

    // Holds the state and the operation object for as long as the operation runs.
    template <typename Operation>
    static boost::asio::awaitable<void> run(std::shared_ptr<State> state, std::size_t index, Operation operation) {
        std::optional<Outcome> outcome;
        std::exception_ptr failure;
        try {
            // co_spawn begins the operation later; a cancel issued before then would not reach it.
            if (state->stopping) throw std::runtime_error("stopped before it began");
            outcome.emplace(co_await operation());
        } catch (...) {
            failure = std::current_exception();
        }
        Slot& slot = state->slots[index];
        slot.outcome = std::move(outcome);
        slot.failure = failure;
        slot.phase = Phase::finished;
        slot.cancel = nullptr;
        state->wake.cancel();
    }

    std::optional<std::size_t> pick_finished() {
        const auto count = state_->slots.size();
        const auto first = std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
        for (std::size_t step = 0; step < count; ++step) {
            const auto index = (first + step) % count;
            if (state_->slots[index].phase == Phase::finished) return index;
        }
        return std::nullopt;
    }

    bool any_running() const {
        for (const Slot& slot : state_->slots) {
            if (slot.phase == Phase::running) return true;
        }
        return false;
    }

    boost::asio::awaitable<void> sleep_until_woken() {
        state_->wake.expires_at(boost::asio::steady_timer::time_point::max());
        boost::system::error_code woken;
        co_await state_->wake.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, woken));
    }

    std::shared_ptr<State> state_;
    std::minstd_rand random_;
};

}  // namespace kestrion::async
