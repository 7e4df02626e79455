#pragma once
// The host's session loop after the handshake: sealed control packets in, checked by the host input
// engine, applied through the injector, until the deadline, a lapsed approval, a receive failure or an
// emergency stop. Stops (Ctrl-C, SIGTERM, the hotkey) come first: they are tested before every packet.
// An approval re-check in flight holds up neither packets nor stops, and a stop abandons it.

#include <cstdint>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include "direct/udp_socket.hpp"
#include "emergency_hotkey/hotkey_signal.hpp"
#include "platform_input/injector.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/remote_input/host_input_engine.hpp"
#include "protocol/remote_input_crypto/control_packet.hpp"
#include "remote_control/stop_signals.hpp"

namespace kestrion::remote_control {

inline constexpr std::chrono::seconds approval_recheck_period{2};

struct HostSession {
    boost::asio::ip::udp::socket& socket;   // connected to the controller
    ControlDecryptor& decryptor;
    remote_input::HostInputEngine& engine;
    PublicKey controller;
    Uuid request_id;
    platform_input::Injector* injector = nullptr;          // none: validate and count only
    emergency_hotkey::HotkeySignal* hotkey = nullptr;      // none without injection
    StopSignals& stops;
    // A fresh coroutine per call that says whether the approval still holds (false also when its
    // request failed). It runs on a thread of its own (approval_recheck.hpp), so it must own what it
    // uses or touch only what is safe to share, and it may be abandoned at any step.
    std::function<boost::asio::awaitable<bool>()> approval_holds;
    Clock::time_point deadline;
    std::string accepted_offer;   // the offer's bytes, to recognise a resent copy
    std::string answer;           // what such a copy gets again
};

struct SessionEnd {
    std::uint64_t accepted = 0;
    bool emergency_stop = false;
};

// An injection failure is thrown; every other end of the session is a SessionEnd.
boost::asio::awaitable<SessionEnd> run_host_session(HostSession& session);

// Injects every release action, also past a failure, and throws the first failure afterwards.
void inject_releases(platform_input::Injector& injector, const std::vector<remote_input::HostAction>& releases);

}  // namespace kestrion::remote_control
