#pragma once
// Socket addresses as the direct-link code writes and compares them.

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/udp.hpp>

namespace kestrion {

using UdpEndpoint = boost::asio::ip::udp::endpoint;

// "192.0.2.7:7000" or "[2001:db8::7]:7000"; a non-zero IPv6 scope is written as "%<number>" inside the
// brackets, so the text never depends on interface names.
std::string socket_address_text(const UdpEndpoint& address);

// Reads "a.b.c.d:port" or "[ipv6]:port" (optionally "[ipv6%scope]:port"); host names are not addresses.
std::optional<UdpEndpoint> parse_socket_address(std::string_view text);

// A decimal port number, 0 to 65535.
std::optional<unsigned short> parse_port(std::string_view text);

// Equal family, address and port; for IPv6 also flow information and scope.
bool same_socket_address(const UdpEndpoint& left, const UdpEndpoint& right);

bool same_ip_family(const UdpEndpoint& left, const UdpEndpoint& right);

}  // namespace kestrion
