#pragma once
// Desktop sharing through the server's screen relay: ffmpeg captures and encodes, we forward its
// transport stream to the channel's relay as binary messages until the capture ends or Ctrl-C.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "protocol/core/uuid.hpp"
#include "protocol/records/voice_records.hpp"
#include "screen_share/screen_session.hpp"

namespace kestrion::screen_share {

// {"bytes", "channel_id", "encoder", "shared": true}; fails with "FFmpeg exited with {}" (after the stop
// sequence) when the capture ends unsuccessfully.
boost::asio::awaitable<nlohmann::json> share_desktop(const ServerContext& server, Uuid channel,
                                                     protocol::ScreenShareSettings settings);

}  // namespace kestrion::screen_share
