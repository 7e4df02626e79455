// Getting the relay back after it was lost: renew the membership, then open a new connection, with
// growing waits. Only the connection changes; keys, jitter buffers and sequence numbers carry on.

#include <array>
#include <chrono>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "api/request_cancel.hpp"
#include "api/voice_endpoints.hpp"
#include "api/websocket_request.hpp"
#include "protocol/core/error.hpp"
#include "voice/voice_call_state.hpp"

namespace kestrion::voice {

namespace asio = boost::asio;

namespace {
// The array length is also the number of attempts. The waits add up to 1+2+4+8+15+30 = 60 seconds,
// the figure in the final error text, so change both together; time spent in requests comes on
// top.
constexpr std::array<int, 6> reconnect_waits_seconds{1, 2, 4, 8, 15, 30};
}

void progress(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

void report_stage(VoiceCall& call, audio::VoiceCallStage stage) {
    if (call.status) call.status->set_stage(stage);
}

// Returns true when a tick is due and false on a stop. Both conditions are tested again after
// every wake, because a cancelled wait and an expired one look the same here. `stopping` is a
// reference so that a change during the wait is seen; it must outlive the coroutine.
asio::awaitable<bool> PeriodicTimer::tick(const bool& stopping) {
    while (!stopping && std::chrono::steady_clock::now() < next) {
        timer.expires_at(next);
        boost::system::error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    if (stopping) co_return false;
    // Counts from the planned time, not from now, so lateness does not add up. With a 10 s period
    // and a tick due at 100, a caller back at 125 gets the ticks for 110 and 120 at once, then
    // waits until 130.
    next += period;
    co_return true;
}

// Moving `next` is what lets a waiting tick return; the cancel alone would send it back to sleep.
// With no tick waiting, the following call returns at once.
void PeriodicTimer::fire_now() {
    next = std::chrono::steady_clock::now();
    timer.cancel();
}

// Returns normally on a stop too, leaving `call.relay` as it was, so a return alone does not prove
// a new connection. Throws once the last attempt has failed.
asio::awaitable<void> reconnect_voice_relay(VoiceCall& call) {
    const VoiceCallInputs& in = call.inputs;
    progress("[voice] relay disconnected; reconnecting");
    report_stage(call, audio::VoiceCallStage::reconnecting);
    std::exception_ptr last_error;
    asio::steady_timer wait(co_await asio::this_coro::executor);
    // A stop also ends the wait between attempts; its requests are cut short through the call's client.
    const auto wait_cancel = api::RequestCancel::arm(call.stop_requests, [&wait] { wait.cancel(); });
    for (std::size_t attempt = 1; attempt <= reconnect_waits_seconds.size(); ++attempt) {
        const int seconds = reconnect_waits_seconds[attempt - 1];
        progress(fmt::format("[voice] reconnect attempt {} in {}s", attempt, seconds));
        wait.expires_after(std::chrono::seconds(seconds));
        boost::system::error_code ignored;
        // A stop that came during a request found no wait to cancel, so it is tested before
        // sleeping as well as after.
        if (!call.stop_requested()) co_await wait.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        if (call.stop_requested()) co_return;
        bool renewed = false;
        try {
            co_await api::join_voice(call.http, in.identity, in.base_url, in.channel_id);
            renewed = true;
        } catch (const std::exception& error) {
            if (call.stop_requested()) co_return;
            progress(fmt::format("[voice] reconnect attempt {} could not renew membership: {}", attempt,
                                 chain_text(error)));
            try {
                // Thrown and caught on the spot, only to store the error with its context while
                // the loop goes on.
                throw_with_context("could not renew voice membership");
            } catch (...) {
                last_error = std::current_exception();
            }
        }
        if (!renewed) continue;
        // Built anew for each attempt and outside both try blocks: an exception here ends the
        // reconnect instead of counting as a failed attempt.
        const auto request = api::signed_websocket_request(in.identity, in.base_url, call.voice_path + "/relay");
        std::optional<api::WebSocketConnection> connection;
        try {
            connection.emplace(co_await api::WebSocketConnection::connect(call.http, request));
        } catch (const std::exception& error) {
            if (call.stop_requested()) co_return;
            progress(fmt::format("[voice] reconnect attempt {} could not open relay: {}", attempt, error.what()));
            last_error = std::current_exception();
        }
        if (!connection) continue;
        call.relay = std::move(connection);
        progress("[voice] relay reconnected");
        // The key survives the lost relay: sound goes on as soon as the relay is back.
        report_stage(call, call.media ? audio::VoiceCallStage::connected : audio::VoiceCallStage::connecting);
        co_return;
    }
    try {
        // Never null here: each attempt that reaches the next one has stored its error.
        std::rethrow_exception(last_error);
    } catch (...) {
        throw_with_context("voice relay did not recover after 60 seconds");
    }
}

}  // namespace kestrion::voice
