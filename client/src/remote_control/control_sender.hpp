#pragma once
// The controller's side of remote control: one UDP socket to the host, the initiator's half of the
// signed handshake, then one sealed control packet per event. No reconnection, no acknowledgement.

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <nlohmann/json.hpp>

#include "direct/udp_socket.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"

namespace kestrion::remote_control {

struct SenderTarget {
    boost::asio::ip::udp::endpoint peer;
    boost::asio::ip::udp::endpoint bind;
    Uuid request_id;
    PublicKey host;
    WholeSeconds handshake_timeout{0};
};

// Sends the events in order, each exactly as written; {"local_address", "peer_address", "sent"}.
boost::asio::awaitable<nlohmann::json> control_send(const SigningKey& identity, SenderTarget target,
                                                    std::vector<std::string> events);

// Sends one event per non-blank line of standard input until it ends; {"peer_address", "sent"}.
boost::asio::awaitable<nlohmann::json> control_stream(const SigningKey& identity, SenderTarget target);

}  // namespace kestrion::remote_control
