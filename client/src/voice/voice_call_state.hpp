#pragma once
// What one running call owns, shared by the loop's branches. Everything runs on the run's one
// thread; the membership tick runs beside the audio branches, so a branch that awaits looks up the
// media session again afterwards instead of keeping a reference to it.

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include "api/http_client.hpp"
#include "api/request_cancel.hpp"
#include "api/websocket_client.hpp"
#include "audio/devices.hpp"
#include "audio/voice_media_session.hpp"
#include "audio/voice_transmit_pipeline.hpp"
#include "voice/call_status_report.hpp"
#include "voice/voice_call.hpp"
#include "voice/voice_key_keeper.hpp"

namespace kestrion::voice {

inline constexpr auto membership_period = std::chrono::seconds(2);
inline constexpr auto microphone_period = std::chrono::milliseconds(5);
inline constexpr auto playout_period = std::chrono::milliseconds(20);

// A periodic deadline that delivers missed ticks one after another.
struct PeriodicTimer {
    boost::asio::steady_timer timer;
    std::chrono::steady_clock::duration period;
    std::chrono::steady_clock::time_point next;

    PeriodicTimer(const boost::asio::any_io_executor& executor, std::chrono::steady_clock::duration every)
        : timer(executor), period(every), next(std::chrono::steady_clock::now() + every) {}
    // False when woken by stop_waiting with `stopping` set.
    boost::asio::awaitable<bool> tick(const bool& stopping);
    void fire_now();
};

struct VoiceCall {
    explicit VoiceCall(VoiceCallInputs call_inputs)
        : inputs(std::move(call_inputs)), http(inputs.http.cancelled_by(stop_requests)) {}

    // An interrupt cuts short what the loop's requests wait for (a renewal, a member list, the relay's
    // reopening): a stalled server must not hold a stop for its idle limit. The leave goes through the
    // run's own client, so it is still sent once these are cancelled.
    void request_stop() { stop_requests->cancel(); }
    bool stop_requested() const { return stop_requests->cancelled(); }

    VoiceCallInputs inputs;
    std::shared_ptr<api::RequestCancel> stop_requests = std::make_shared<api::RequestCancel>();
    // Every request of the running call goes through this copy of the run's client.
    api::HttpClient http;
    std::string voice_path;
    std::optional<api::WebSocketConnection> relay;
    std::optional<audio::VoiceCapture> capture;
    std::optional<audio::VoicePlayback> playback;
    std::optional<audio::VoiceTransmitPipeline> pipeline;
    std::optional<VoiceKeyKeeper> keeper;
    std::unique_ptr<audio::VoiceMediaSession> media;
    std::deque<audio::AudioFrame> soundboard_queue;
    std::uint64_t last_sound_trigger = 0;
    bool muted = false;
    bool transmit = true;
    bool stopping = false;
    // Made as the call starts, when it has a status file.
    std::optional<CallStatusReport> status;
    // Set when a send on the relay failed (the relay is gone) or a membership tick could not reach the
    // server (it may be): nothing more is sent on it until the loop has reconnected.
    bool relay_lost = false;
};

void progress(const std::string& line);

// The stage the call is at, for its status file.
void report_stage(VoiceCall& call, audio::VoiceCallStage stage);

// An error and its causes as one line, "outer: cause: ...".
std::string chain_text(const std::exception& error);

// One microphone tick: the control file, then every waiting capture frame, sent or dropped.
boost::asio::awaitable<void> microphone_tick(VoiceCall& call);

// One membership tick: renewal, member list, key exchange through the mailbox.
boost::asio::awaitable<void> membership_tick(VoiceCall& call);

// Renews the membership and opens the relay anew after it was lost, with growing waits; throws when it
// does not recover. The caller then resets the membership timer so that the next tick comes at once.
// A stop ends it at once, without a relay.
boost::asio::awaitable<void> reconnect_voice_relay(VoiceCall& call);

}  // namespace kestrion::voice
