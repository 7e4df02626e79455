/*
 * Converts UDP endpoints to and from text and compares them, without any shared state. Malformed
 * text gives an empty result and no exception. For IPv6 the code reads the raw socket structure,
 * which also carries the scope and the flow information.
 */
#include "direct/socket_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

#include <fmt/format.h>

namespace kestrion {
namespace {

std::string ipv6_text(const sockaddr_in6& address) {
    char buffer[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &address.sin6_addr, buffer, sizeof buffer);
    // inet_ntop writes no scope, so it is added as a number: fe80::1 with scope 2 becomes
    // "fe80::1%2".
    if (address.sin6_scope_id == 0) return buffer;
    return fmt::format("{}%{}", buffer, address.sin6_scope_id);
}

}  // namespace

std::optional<unsigned short> parse_port(std::string_view text) {
    constexpr std::size_t max_port_digits = 5;
    // Five digits stay below 100000, so the value cannot overflow. Leading zeros count: "00080" is
    // 80, "000080" is refused.
    if (text.empty() || text.size() > max_port_digits) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses trailing text such as "80x"; a sign already fails in from_chars.
    if (error != std::errc{} || end != text.data() + text.size() || value > 65535) return std::nullopt;
    return static_cast<unsigned short>(value);
}

std::string socket_address_text(const UdpEndpoint& address) {
    if (address.address().is_v4()) return fmt::format("{}:{}", address.address().to_v4().to_string(), address.port());
    const auto& raw = *reinterpret_cast<const sockaddr_in6*>(address.data());
    return fmt::format("[{}]:{}", ipv6_text(raw), address.port());
}

std::optional<UdpEndpoint> parse_socket_address(std::string_view text) {
    boost::system::error_code error;
    if (text.starts_with('[')) {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        const auto port = parse_port(text.substr(close + 2));
        // In "[2001:db8::7]:7000" the closing bracket is at 12, so the host is the 11 characters
        // from 1 and the port starts at 14.
        const std::string host(text.substr(1, close - 1));
        const auto address = boost::asio::ip::make_address_v6(host, error);
        if (error || !port) return std::nullopt;
        return UdpEndpoint(address, *port);
    }
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto port = parse_port(text.substr(colon + 1));
    const std::string host(text.substr(0, colon));
    // Accepting only IPv4 here refuses IPv6 without brackets: "::1:80" leaves the host "::1".
    const auto address = boost::asio::ip::make_address_v4(host, error);
    if (error || !port) return std::nullopt;
    return UdpEndpoint(address, *port);
}

bool same_socket_address(const UdpEndpoint& left, const UdpEndpoint& right) {
    // Once the families match and IPv4 is handled, both sides are IPv6, which the casts below
    // require.
    if (!same_ip_family(left, right) || left.port() != right.port()) return false;
    if (left.address().is_v4()) return left.address() == right.address();
    const auto& a = *reinterpret_cast<const sockaddr_in6*>(left.data());
    const auto& b = *reinterpret_cast<const sockaddr_in6*>(right.data());
    // Asio's own endpoint comparison leaves out the flow information.
    return std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0 &&
           a.sin6_flowinfo == b.sin6_flowinfo && a.sin6_scope_id == b.sin6_scope_id;
}

bool same_ip_family(const UdpEndpoint& left, const UdpEndpoint& right) {
    return left.address().is_v4() == right.address().is_v4();
}

}  // namespace kestrion
