#pragma once
// One live desktop stream straight from the sharing side (the approved request's recipient) to the
// viewer (its requester) over UDP: ffmpeg's transport stream in chunks of at most 1151 bytes, each one
// sealed direct media packet; the viewer plays them with ffplay in sequence order, dropping late ones.
// Nothing is acknowledged or resent.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <nlohmann/json.hpp>

#include "direct/udp_socket.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/records/voice_records.hpp"

namespace kestrion::remote_control {

struct ShareTarget {
    boost::asio::ip::udp::endpoint peer;
    boost::asio::ip::udp::endpoint bind;
    Uuid request_id;
    PublicKey viewer;
    WholeSeconds handshake_timeout{0};
    protocol::ScreenShareSettings settings;
};

// {"bytes", "local_address", "peer_address", "shared"}.
boost::asio::awaitable<nlohmann::json> share_desktop_p2p(const SigningKey& identity, ShareTarget target);

struct WatchSource {
    boost::asio::ip::udp::endpoint bind;
    Uuid request_id;
    PublicKey host;
    WholeSeconds timeout{0};
};

// {"bytes", "local_address", "peer_address", "viewed"}.
boost::asio::awaitable<nlohmann::json> watch_screen_p2p(const SigningKey& identity, WatchSource source);

}  // namespace kestrion::remote_control
