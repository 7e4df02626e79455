#pragma once
// Watching a channel's screen share: the relayed transport stream goes into an ffplay window.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "protocol/core/uuid.hpp"
#include "screen_share/screen_session.hpp"

namespace kestrion::screen_share {

inline constexpr const char* relay_player_missing = "FFplay is required to view screen shares; install ffmpeg and retry";

// {"bytes", "channel_id", "viewed": true}, once the stream or the player ends, or on Ctrl-C. The viewer
// neither joins the channel nor checks that a share is running.
boost::asio::awaitable<nlohmann::json> watch_screen(const ServerContext& server, Uuid channel);

}  // namespace kestrion::screen_share
