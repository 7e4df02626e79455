/*
 * Runs a control session as one coroutine that deals with a single event per turn. Completion
 * handlers record what happened in a shared state and cancel a timer to wake the coroutine, which
 * tests for a stop, a lapsed approval and the deadline before it takes one datagram or one due
 * re-check. Loop and handlers share plain flags without a lock, so they must not run in parallel
 * on the executor. A control packet passes through the decryptor, the engine and the injector in
 * turn; a longer datagram is either the known offer again or the end of the session.
 */
#include "remote_control/host_session.hpp"

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <random>

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "remote_control/approval_recheck.hpp"

namespace kestrion::remote_control {

namespace asio = boost::asio;

namespace {

// A resent offer is far longer than any control packet, so the receive buffer holds one whole.
constexpr std::size_t session_datagram_limit = 1024;

// What the completion handlers hand to the loop. Shared with them, so a handler that runs after the
// session ended finds it still there.
struct LoopState {
    explicit LoopState(const asio::any_io_executor& executor) : wake(executor), approval_timer(executor) {}

    asio::steady_timer wake;   // cancelled whenever something below changes
    asio::steady_timer approval_timer;
    // One byte over the limit: a datagram of 2000 bytes is cut to 1025, so it cannot pass for one
    // of 1024.
    std::array<std::uint8_t, session_datagram_limit + 1> buffer{};

    bool receiving = false;
    std::optional<std::pair<boost::system::error_code, std::size_t>> datagram;
    bool waiting_for_tick = false;
    bool tick_due = false;
    bool recheck_running = false;
    bool approval_lapsed = false;
    bool ended = false;

    // Ends only a wait that is already pending, so callers set their flag first; the loop then
    // finds it on waking or before it next sleeps.
    void notify() { wake.cancel(); }
};

enum class Source { packet, tick };

class SessionLoop {
public:
    SessionLoop(HostSession& session, const asio::any_io_executor& executor)
        : session_(session), executor_(executor), state_(std::make_shared<LoopState>(executor)),
          rechecks_(executor), random_(std::random_device{}()),
          next_tick_(Clock::now() + approval_recheck_period) {}

    asio::awaitable<SessionEnd> run() {
        arm_stops();
        SessionEnd end;
        try {
            while (!stop_requested()) {
                // A sleep that runs out at the deadline sets no flag, so the clock is read again
                // on each turn.
                if (state_->approval_lapsed || Clock::now() >= session_.deadline) break;
                arm_packet();
                arm_tick();
                const auto ready = pick_ready();
                if (!ready) {
                    co_await sleep();
                    continue;
                }
                if (*ready == Source::tick) {
                    state_->tick_due = false;
                    start_recheck();
                    continue;
                }
                if (!handle_datagram(end)) break;
            }
        } catch (...) {
            finish();
            throw;
        }
        // Tested once more, so a stop that arrives while the loop ends for another reason is still
        // reported.
        end.emergency_stop = stop_requested();
        finish();
        co_return end;
    }

private:
    bool stop_requested() const {
        return session_.stops.requested() || (session_.hotkey != nullptr && session_.hotkey->completed());
    }

    void arm_stops() {
        auto state = state_;
        session_.stops.on_signal([state] { state->notify(); });
        if (session_.hotkey != nullptr) {
            // The waker only posts: the timer is then cancelled on the session's executor,
            // whichever thread calls the waker.
            auto executor = executor_;
            session_.hotkey->set_waker([state, executor] { asio::post(executor, [state] { state->notify(); }); });
        }
    }

    void arm_packet() {
        // The one buffer belongs to the pending receive or to the datagram not yet handled; a
        // second receive would overwrite it.
        if (state_->receiving || state_->datagram) return;
        state_->receiving = true;
        auto state = state_;
        session_.socket.async_receive(asio::buffer(state->buffer),
                                      [state](const boost::system::error_code& error, std::size_t size) {
                                          state->receiving = false;
                                          if (state->ended) return;
                                          state->datagram.emplace(error, size);
                                          state->notify();
                                      });
    }

    // Missed ticks are made up one after another: the next one is due a period after the last due time.
    void arm_tick() {
        if (state_->waiting_for_tick || state_->tick_due || state_->recheck_running) return;
        state_->waiting_for_tick = true;
        // With a period of 2 s, a re-check that runs from 2 s to 7 s leaves the timer to be armed
        // for 4 s, which has passed, so it fires at once; the one for 6 s follows in the same way.
        state_->approval_timer.expires_at(next_tick_);
        next_tick_ += approval_recheck_period;
        auto state = state_;
        state_->approval_timer.async_wait([state](const boost::system::error_code& error) {
            state->waiting_for_tick = false;
            if (error || state->ended) return;
            state->tick_due = true;
            state->notify();
        });
    }

    // Packets go on while a re-check is in flight: a controller's release must not wait for the server.
    std::optional<Source> pick_ready() {
        const bool packet = state_->datagram.has_value();
        const bool tick = state_->tick_due;
        // An even draw keeps a steady stream of packets from putting off the approval re-check for
        // good, and the other way round.
        if (packet && tick) return std::bernoulli_distribution(0.5)(random_) ? Source::packet : Source::tick;
        if (packet) return Source::packet;
        if (tick) return Source::tick;
        return std::nullopt;
    }

    asio::awaitable<void> sleep() {
        // A notify cuts this wait short, otherwise the deadline ends it. The result is ignored
        // because the loop reads the state again in either case.
        state_->wake.expires_at(session_.deadline);
        boost::system::error_code ignored;
        co_await state_->wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }

    void start_recheck() {
        // Keeps arm_tick from arming the timer until the answer is in, so re-checks never overlap.
        state_->recheck_running = true;
        auto state = state_;
        rechecks_.start(session_.approval_holds, [state](bool holds) {
            if (state->ended) return;
            state->recheck_running = false;
            if (!holds) state->approval_lapsed = true;
            state->notify();
        });
    }

    // False when the datagram ends the session.
    bool handle_datagram(SessionEnd& end) {
        // Copied out before the reset. The bytes themselves stay valid until the next turn arms
        // another receive, which is after this method has returned.
        const auto [error, size] = *state_->datagram;
        state_->datagram.reset();
        if (error) return false;
        const ByteView bytes(state_->buffer.data(), size);
        if (size > max_control_packet) return answer_resent_offer(bytes);
        auto received = session_.decryptor.decrypt(session_.request_id, session_.controller, bytes);
        // A packet that does not decrypt, or that the engine refuses below, is dropped and not
        // counted, but the session goes on.
        if (!received) return true;
        auto action = session_.engine.handle(session_.controller, received->sequence, received->event);
        if (!action) return true;
        // An injection failure leaves through here before the count goes up; without an injector
        // the action still counts as accepted.
        if (session_.injector != nullptr) session_.injector->apply(*action);
        ++end.accepted;
        return true;
    }

    // The controller resends its offer until an answer reaches it; the copy gets the same answer again
    // (a second accept would carry another key). Any other oversized datagram ends the session.
    bool answer_resent_offer(ByteView bytes) {
        // Compared byte for byte: even the same offer encoded differently would end the session.
        if (as_text(bytes) != session_.accepted_offer) return false;
        boost::system::error_code ignored;
        // A failed send is ignored, since the next resent offer brings another try.
        session_.socket.send(asio::buffer(session_.answer), 0, ignored);
        return true;
    }

    void finish() {
        // Set before the cancellations, so that handlers still to run see it and report nothing
        // more to the loop.
        state_->ended = true;
        boost::system::error_code ignored;
        session_.socket.cancel(ignored);
        state_->approval_timer.cancel();
        session_.stops.cancel();
        rechecks_.stop();
    }

    HostSession& session_;
    asio::any_io_executor executor_;
    std::shared_ptr<LoopState> state_;
    ApprovalRechecks rechecks_;
    std::minstd_rand random_;
    Clock::time_point next_tick_;
};

}  // namespace

asio::awaitable<SessionEnd> run_host_session(HostSession& session) {
    // The loop keeps a reference to the session, so the caller must keep it alive until this
    // coroutine has finished.
    SessionLoop loop(session, co_await asio::this_coro::executor);
    co_return co_await loop.run();
}

void inject_releases(platform_input::Injector& injector, const std::vector<remote_input::HostAction>& releases) {
    std::exception_ptr first_failure;
    // Giving up at the first failure would leave the later actions without their release.
    for (const auto& release : releases) {
        try {
            injector.apply(release);
        } catch (...) {
            if (!first_failure) first_failure = std::current_exception();
        }
    }
    if (first_failure) std::rethrow_exception(first_failure);
}

}  // namespace kestrion::remote_control
