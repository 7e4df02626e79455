#pragma once
// The two sides of a direct-link reachability probe: the listener answers the first probe made with
// the session token; the checker sends probes until it gets the answer to its own.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "direct/p2p_token.hpp"
#include "direct/socket_address.hpp"
#include "direct/udp_socket.hpp"

namespace kestrion {

struct P2pCheckResult {
    bool reachable = true;
    UdpEndpoint local_address;
    UdpEndpoint peer_address;
};

nlohmann::json to_json_value(const P2pCheckResult& result);

// Waits for one valid probe on `local`, answers it once and returns its source. Every other datagram
// is dropped. Throws "direct P2P probe timed out" (caused by the timer) or the system's error.
boost::asio::awaitable<P2pCheckResult> p2p_listen(UdpEndpoint local, P2pSessionToken token, WholeSeconds time_limit);

// Sends probes from `local` to `peer` (again every 250 ms, and at once after any other datagram) until
// the reply to this run's nonce comes from exactly `peer`. Throws "bind and peer addresses must use the
// same IP family", "direct P2P probe timed out" or the system's error.
boost::asio::awaitable<P2pCheckResult> p2p_check(UdpEndpoint peer, UdpEndpoint local, P2pSessionToken token,
                                                 WholeSeconds time_limit);

}  // namespace kestrion
