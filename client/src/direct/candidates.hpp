#pragma once
// The local machine's direct-link address candidates for one UDP socket: the socket's own address and
// the address a STUN server sees it under.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "direct/socket_address.hpp"

namespace kestrion {

inline constexpr std::string_view candidate_kind_host = "host";
inline constexpr std::string_view candidate_kind_server_reflexive = "server_reflexive";
inline constexpr std::string_view candidate_transport_udp = "udp";

struct P2pCandidate {
    std::string kind;
    std::string transport;
    UdpEndpoint address;
};

nlohmann::json to_json_value(const P2pCandidate& candidate);
nlohmann::json to_json_value(const std::vector<P2pCandidate>& candidates);

// One Binding exchange with `stun_server` ("host:port" or a socket address) from a socket bound to
// `bind`, or to the unspecified address of the server's family. The list starts with the "host"
// candidate; a "server_reflexive" one follows only when the server saw a different address.
boost::asio::awaitable<std::vector<P2pCandidate>> gather_candidates_on(std::string stun_server,
                                                                       std::optional<UdpEndpoint> bind);

boost::asio::awaitable<std::vector<P2pCandidate>> gather_candidates(std::string stun_server);

}  // namespace kestrion
