#pragma once
// Publishing a ready-encoded video (a file or a named pipe) to a channel's screen relay, and saving
// what the relay carries into a file or named pipe. The bytes go through unchanged.

#include <cstdint>
#include <filesystem>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "protocol/core/uuid.hpp"
#include "protocol/records/voice_records.hpp"
#include "screen_share/screen_session.hpp"

namespace kestrion {

// {"channel_id", "chunks", "published_bytes"} once the input has ended and the relay is closed. The
// input is sent as fast as it can be read: a regular file goes out in one burst.
boost::asio::awaitable<nlohmann::json> publish_video(const screen_share::ServerContext& server, Uuid channel,
                                                     std::filesystem::path input,
                                                     protocol::ScreenShareSettings settings);

// {"channel_id", "output", "received_bytes"} once the relay ends or `max_seconds` (0: no limit) pass.
boost::asio::awaitable<nlohmann::json> view_video(const screen_share::ServerContext& server, Uuid channel,
                                                  std::filesystem::path output, std::uint64_t max_seconds);

}  // namespace kestrion
