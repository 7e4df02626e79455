// The call's loop. Five sources are waited on at once and one ready source is handled per turn. The
// membership tick is a source of its own that does its server requests while it runs, so a slow server
// can delay a key but never holds up the 5 ms microphone and 20 ms playout work. It runs beside a
// reconnection of the relay too, and a server out of reach fails both: MembershipRenewal decides which of
// its failures end the call. An interrupt cuts short whatever request the call waits for (a tick's, or
// the reconnection's with its waits), so that a stalled server never holds a stop.

#include "voice/voice_call.hpp"

#include <array>
#include <chrono>
#include <csignal>
#include <memory>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "api/final_requests.hpp"
#include "api/request.hpp"
#include "api/request_cancel.hpp"
#include "api/status_error.hpp"
#include "api/voice_endpoints.hpp"
#include "api/websocket_client.hpp"
#include "api/websocket_request.hpp"
#include "async/asio_frame_warning.hpp"
#include "async/interruptible_step.hpp"
#include "async/ready_sources.hpp"
#include "audio/soundboard.hpp"
#include "audio/voice_controls.hpp"
#include "platform/worker_notes.hpp"
#include "protocol/core/error.hpp"
#include "voice/call_channel_lock.hpp"
#include "voice/membership_hold.hpp"
#include "voice/membership_renewal.hpp"
#include "voice/voice_call_state.hpp"

namespace kestrion::voice {
namespace {

namespace asio = boost::asio;

enum Source : std::size_t { interrupt_source, membership_source, microphone_source, relay_source, playout_source,
                            source_count };

// The waits before a start-up step that got no answer is asked again: 15 s in all.
constexpr std::array<int, 4> unanswered_start_waits_seconds{1, 2, 4, 8};

// A relay read gives a message, or nothing when the stream ended; other sources give nothing.
using Outcome = std::optional<std::optional<api::WebSocketMessage>>;

void apply_controls(VoiceCall& call) {
    const audio::VoiceControls controls = audio::read_voice_controls(call.inputs.control_file);
    call.muted = controls.muted;
    call.transmit = controls.transmit;
    call.media->set_deafened(controls.deafened);
    for (const auto& [identity, volume] : controls.volumes) call.media->set_volume(identity, volume);
    if (controls.sound && controls.sound->trigger != call.last_sound_trigger) {
        call.last_sound_trigger = controls.sound->trigger;
        for (auto& frame : audio::soundboard_clip(controls.sound->kind)) call.soundboard_queue.push_back(std::move(frame));
    }
}

// A send fails when the relay went away under it, which the pending read may not have seen yet. That
// is the same loss as a closed relay, so it leads to the same reconnection instead of ending the call.
asio::awaitable<void> send_on_relay(VoiceCall& call, Bytes sealed) {
    if (call.relay_lost) co_return;
    try {
        co_await call.relay->write_binary(std::move(sealed));
    } catch (const std::exception&) {
        call.relay_lost = true;
    }
}

}  // namespace

// Without a key the microphone's frames are thrown away as they come. Kept, they would go out in one
// burst once the key arrives, already 160 ms old, and a listener's jitter buffer would then hold that
// depth for the rest of the call.
asio::awaitable<void> microphone_tick(VoiceCall& call) {
    if (!call.media) {
        while (call.capture->try_frame()) {
        }
        co_return;
    }
    apply_controls(call);
    while (call.media) {
        auto frame = call.capture->try_frame();
        if (!frame) break;
        if (!call.soundboard_queue.empty()) continue;
        auto packet = call.pipeline->process(std::move(*frame), call.muted, call.transmit);
        if (!packet) continue;
        Bytes sealed = call.media->encrypt(*packet);
        co_await send_on_relay(call, std::move(sealed));
    }
}

namespace {

asio::awaitable<void> playout_tick(VoiceCall& call) {
    if (!call.media) co_return;
    if (!call.soundboard_queue.empty()) {
        const Bytes packet = call.pipeline->process_soundboard(call.soundboard_queue.front());
        call.soundboard_queue.pop_front();
        Bytes sealed = call.media->encrypt(packet);
        co_await send_on_relay(call, std::move(sealed));
        if (!call.media) co_return;
    }
    if (auto mixed = call.media->playout_mixed()) call.playback->enqueue(std::move(*mixed));
}

void handle_relay_message(VoiceCall& call, const api::WebSocketMessage& message) {
    if (!message.binary || !call.media) return;
    try {
        call.media->receive(message.data);
    } catch (const std::exception&) {
        // A frame the session refuses concerns that frame alone.
    }
}

struct Loop {
    VoiceCall& call;
    asio::signal_set& interrupts;
    PeriodicTimer membership;
    PeriodicTimer microphone;
    PeriodicTimer playout;
    MembershipRenewal renewal;
    async::ReadySources<Outcome> sources;

    Loop(VoiceCall& owner, asio::signal_set& interrupt_signals, const asio::any_io_executor& executor)
        : call(owner), interrupts(interrupt_signals), membership(executor, membership_period),
          microphone(executor, microphone_period), playout(executor, playout_period), sources(executor, source_count) {}

    void start_timer(Source source, PeriodicTimer& timer) {
        sources.start(
            source,
            [this, &timer]() -> asio::awaitable<Outcome> {
                co_await timer.tick(call.stopping);
                co_return Outcome{};
            },
            [&timer] { timer.timer.cancel(); });
    }

    void start_membership() {
        sources.start(
            membership_source,
            [this]() -> asio::awaitable<Outcome> {
                if (!co_await membership.tick(call.stopping) || !renewal.may_tick()) co_return Outcome{};
                renewal.tick_began();
                co_await membership_tick(call);
                renewal.tick_succeeded();
                co_return Outcome{};
            },
            [this] { membership.timer.cancel(); });
    }

    // A failure that the reconnection will retry is dropped, and one that only shows the server out of
    // reach brings the reconnection on (at the end of the turn, as a lost relay does).
    void finish_membership_tick() {
        std::exception_ptr failure;
        try {
            sources.take(membership_source);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            switch (renewal.tick_failed(api::got_no_reply(failure))) {
                case TickFailure::ends_call: std::rethrow_exception(failure);
                case TickFailure::renewed_by_reconnection: break;
                case TickFailure::reconnect: call.relay_lost = true; break;
            }
        }
        start_membership();
    }

    void start_relay() {
        sources.start(
            relay_source,
            [this]() -> asio::awaitable<Outcome> {
                std::optional<api::WebSocketMessage> message;
                try {
                    message = co_await call.relay->read_until_end();
                } catch (const std::exception&) {
                    message.reset();  // a failed read loses the relay like an ended one
                }
                co_return Outcome(std::move(message));
            },
            [this] { call.relay->abort(); });
    }

    void start_all() {
        sources.start(
            interrupt_source,
            [this]() -> asio::awaitable<Outcome> {
                boost::system::error_code error;
                co_await interrupts.async_wait(asio::redirect_error(asio::use_awaitable, error));
                if (!error) call.request_stop();
                co_return Outcome{};
            },
            [this] { interrupts.cancel(); });
        start_membership();
        start_timer(microphone_source, microphone);
        start_relay();
        start_timer(playout_source, playout);
    }

    asio::awaitable<void> handle_audio_or_relay(std::size_t ready, Outcome outcome) {
        switch (ready) {
            case microphone_source:
                co_await microphone_tick(call);
                start_timer(microphone_source, microphone);
                break;
            case playout_source:
                co_await playout_tick(call);
                start_timer(playout_source, playout);
                break;
            case relay_source:
                if (outcome && *outcome) {
                    handle_relay_message(call, **outcome);
                    start_relay();
                } else {
                    co_await reconnect();
                }
                break;
        }
    }

    // Runs until an interrupt; throws whatever ends the call otherwise. A request that the interrupt
    // cut short fails, and that failure must not be taken for one that ends the call or reconnects it.
    asio::awaitable<void> run() {
        start_all();
        for (;;) {
            const std::size_t ready = co_await sources.next();
            if (ready == interrupt_source || call.stop_requested()) co_return;
            if (ready == membership_source) {
                finish_membership_tick();
            } else {
                co_await handle_audio_or_relay(ready, sources.take(ready));
            }
            if (call.stop_requested()) co_return;
            if (call.relay_lost) {
                // The pending read belongs to the lost connection: it must end before that goes.
                call.relay->abort();
                co_await sources.discard(relay_source);
                co_await reconnect();
            }
        }
    }

    // The membership timer is reset only once the reconnection is over, so that the tick it brings on
    // at once is not one that the reconnection still holds back.
    asio::awaitable<void> reconnect() {
        renewal.reconnection_began();
        co_await reconnect_voice_relay(call);
        if (call.stop_requested()) co_return;  // the relay stays lost; the loop ends
        renewal.reconnection_ended();
        membership.fire_now();
        call.relay_lost = false;
        start_relay();
    }

    // The close goes out while the relay read is still pending, which the peer's answer then ends. A
    // tick's request still waiting is cut short whatever ended the call.
    asio::awaitable<void> stop() {
        call.stopping = true;
        call.request_stop();
        try {
            co_await call.relay->close_without_status();
        } catch (const std::exception&) {
            // The relay may already be gone; leaving matters more.
        }
        co_await sources.stop();
    }
};

asio::awaitable<void> open_relay(VoiceCall& call, const api::HttpClient& http) {
    const auto request = api::signed_websocket_request(call.inputs.identity, call.inputs.base_url,
                                                       call.voice_path + "/relay");
    call.relay.emplace(co_await api::WebSocketConnection::connect(http, request));
}

// The end of every call that sent its join: the server drops a stale membership by itself, but a
// member that is gone should not be listed until then. The leave has a short bound of its own, and
// another interrupt ends it at once. The call's last line comes either way; a failed leave is noted.
// Another process of the identity that still uses the membership (a `publish-video` there) keeps it:
// the call leaves it to that one. A call that could not tell leaves, as it is the membership's user.
asio::awaitable<void> leave_channel(const VoiceCallInputs& in, MembershipHold& hold, asio::signal_set& interrupts) {
    if (hold.held() && !hold.last_holder()) {
        platform::worker_note("[voice note] another process of this identity uses the membership: it stays");
    } else {
        try {
            co_await api::run_final_requests(interrupts, in.http,
                                             [&in](const api::HttpClient& http) -> asio::awaitable<void> {
                                                 co_await api::leave_voice(http, in.identity, in.base_url,
                                                                           in.channel_id);
                                             });
        } catch (const std::exception& error) {
            platform::worker_note("[voice note] leaving the channel failed: " + chain_text(error));
        }
    }
    progress("[voice] call stopped and membership left");
}

// Held for the call's life, so that a share of this identity in the channel leaves the keys to this
// call. Without it the call goes on: a share then keeps no keys as long as it cannot tell.
std::optional<CallChannelLock> hold_call_lock(const VoiceCallInputs& in) {
    const auto path = call_lock_path(in.identity.public_key(), in.channel_id);
    if (!path) {
        platform::worker_note("[voice note] no folder for the call's lock file");
        return std::nullopt;
    }
    try {
        return std::optional<CallChannelLock>(std::in_place, *path);
    } catch (const std::exception& error) {
        platform::worker_note("[voice note] " + chain_text(error));
        return std::nullopt;
    }
}

nlohmann::json left_result(const VoiceCallInputs& in) {
    return nlohmann::json{{"channel_id", in.channel_id.to_string()}, {"left", true}};
}

// Whether the server answered a start-up step with a refusal, which asking again would not change.
bool refused(const std::exception& error) {
    if (dynamic_cast<const api::StatusError*>(&error) != nullptr) return true;
    const auto* open_error = dynamic_cast<const api::WebSocketOpenError*>(&error);
    return open_error != nullptr && open_error->failure == api::OpenFailure::refused;
}

// A start-up step whose answer never came (a dropped connection, a time-out) is asked again after
// growing waits, as a lost relay is: one lost connection must not end a call before it began. A join
// asked twice is one membership. A refusal, or the last attempt's failure, ends the start.
template <typename Step>
asio::awaitable<void> until_answered(const std::shared_ptr<api::RequestCancel>& cancel, const char* what, Step step) {
    asio::steady_timer wait(co_await asio::this_coro::executor);
    const auto wait_cancel = api::RequestCancel::arm(cancel, [&wait] { wait.cancel(); });
    for (std::size_t attempt = 0;; ++attempt) {
        try {
            co_await step();
            co_return;
        } catch (const std::exception& error) {
            if (refused(error) || api::is_cancelled(cancel) || attempt == unanswered_start_waits_seconds.size()) throw;
            platform::worker_note(fmt::format("[voice note] {} got no answer: {}; asking again in {}s", what,
                                              chain_text(error), unanswered_start_waits_seconds[attempt]));
        }
        wait.expires_after(std::chrono::seconds(unanswered_start_waits_seconds[attempt]));
        boost::system::error_code ignored;
        co_await wait.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
}

// The join and the relay's opening, cut short by an interrupt: a join whose answer never came may
// still have been made, so it is left too.
asio::awaitable<bool> join_and_connect(VoiceCall& call, asio::signal_set& interrupts, bool& join_sent) {
    const VoiceCallInputs& in = call.inputs;
    const auto cancel = std::make_shared<api::RequestCancel>();
    const api::HttpClient startup_http = in.http.cancelled_by(cancel);
    co_return co_await async::interrupted_during(
        interrupts,
        [&]() -> asio::awaitable<void> {
            join_sent = true;
            co_await until_answered(cancel, "the join", [&]() -> asio::awaitable<void> {
                co_await api::join_voice(startup_http, in.identity, in.base_url, in.channel_id);
            });
            progress("[voice] membership joined");
            co_await until_answered(cancel, "the relay", [&]() -> asio::awaitable<void> {
                co_await open_relay(call, startup_http);
            });
            progress("[voice] relay connected");
        },
        [&cancel] { cancel->cancel(); });
}

}  // namespace

KESTRION_ASIO_FRAME_WARNING_OFF
asio::awaitable<nlohmann::json> voice_call(VoiceCallInputs inputs) {
    // Taken over before anything else, so that an interrupt during start-up ends the call as one in
    // the loop does instead of the process dying with its membership held.
    asio::signal_set interrupts(co_await asio::this_coro::executor, SIGINT, SIGTERM);
    VoiceCall call{std::move(inputs)};
    const VoiceCallInputs& in = call.inputs;
    call.status.emplace(co_await asio::this_coro::executor, in.status_file);
    const auto call_lock = hold_call_lock(in);
    MembershipHold hold(in.identity.public_key(), in.channel_id);
    if (hold.problem()) platform::worker_note("[voice note] " + *hold.problem());
    progress("[voice] starting encrypted call");
    call.voice_path = fmt::format("/api/v1/channels/{}/voice", in.channel_id.to_string());
    bool join_sent = false;
    if (co_await join_and_connect(call, interrupts, join_sent)) {
        if (call.relay) call.relay->abort();
        if (join_sent) co_await leave_channel(in, hold, interrupts);
        co_return left_result(in);
    }
    report_stage(call, audio::VoiceCallStage::connecting);
    const auto audio_host = in.audio_host ? in.audio_host : audio::default_audio_host();
    with_context("cannot start microphone",
                 [&] { call.capture.emplace(audio::VoiceCapture::start(audio_host, in.microphone)); });
    progress("[voice] microphone capture ready");
    with_context("cannot start voice output",
                 [&] { call.playback.emplace(audio::VoicePlayback::start(audio_host, in.output)); });
    progress("[voice] output playback ready");
    call.pipeline.emplace(in.activation_threshold, in.noise_suppression);
    call.keeper.emplace(KeeperInputs{call.http, in.identity, in.base_url, in.server_id, in.channel_id,
                                     KeeperRole::call, [&call] { return call.stop_requested(); }});

    Loop loop(call, interrupts, co_await asio::this_coro::executor);
    std::exception_ptr failure;
    try {
        co_await loop.run();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await loop.stop();
    co_await leave_channel(in, hold, interrupts);
    if (failure) std::rethrow_exception(failure);
    co_return left_result(in);
}
KESTRION_ASIO_FRAME_WARNING_ON

}  // namespace kestrion::voice
