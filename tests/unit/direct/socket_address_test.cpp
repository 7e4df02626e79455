// Socket-address text as the direct-link records print it, and the comparison the probe relies on.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "direct/socket_address.hpp"

namespace kestrion {
namespace {

// Feeds texts through parse_socket_address and back through socket_address_text, then checks
// same_socket_address on endpoints that differ in one part. A table row whose written form is
// nullptr has to be refused by the parser; the other rows have to come back in the given spelling.
// The comparison test takes its IPv4 endpoints from the parser, but builds the fe80::7 ones from a
// raw sockaddr_in6 so that flow and scope can be set separately.
struct TextCase {
    const char* text;
    const char* written;  // nullptr: not a socket address
};

class SocketAddressText : public testing::TestWithParam<TextCase> {};

TEST_P(SocketAddressText, ReadsAndWritesBack) {
    const auto& c = GetParam();
    const auto address = parse_socket_address(c.text);
    if (!c.written) {
        EXPECT_FALSE(address) << c.text;
        return;
    }
    ASSERT_TRUE(address) << c.text;
    EXPECT_EQ(socket_address_text(*address), c.written);
}

// 65536 is one past the largest 16-bit port. Without brackets, 2001:db8::7:7000 is itself a valid
// IPv6 address, so a port could not be told apart from it.
INSTANTIATE_TEST_SUITE_P(Table, SocketAddressText,
                         testing::Values(TextCase{"192.0.2.7:7000", "192.0.2.7:7000"},
                                         TextCase{"0.0.0.0:0", "0.0.0.0:0"},
                                         TextCase{"255.255.255.255:65535", "255.255.255.255:65535"},
                                         TextCase{"[2001:db8::7]:7000", "[2001:db8::7]:7000"},
                                         TextCase{"[::]:0", "[::]:0"},
                                         TextCase{"[::ffff:192.0.2.1]:9", "[::ffff:192.0.2.1]:9"},
                                         TextCase{"[fe80::1%3]:9", "[fe80::1%3]:9"},
                                         TextCase{"192.0.2.7:65536", nullptr},
                                         TextCase{"192.0.2.7:", nullptr},
                                         TextCase{"192.0.2.7", nullptr},
                                         TextCase{"2001:db8::7:7000", nullptr},
                                         TextCase{"[2001:db8::7]", nullptr},
                                         TextCase{"localhost:7000", nullptr},
                                         TextCase{"192.0.2.7:+70", nullptr}));

UdpEndpoint ipv6_with(std::uint32_t flow, std::uint32_t scope) {
    sockaddr_in6 raw{};
    raw.sin6_family = AF_INET6;
    raw.sin6_port = htons(7000);
    inet_pton(AF_INET6, "fe80::7", &raw.sin6_addr);
    // The flow field is kept in network order, hence htonl; the scope id is a host-order number
    // and goes in as it is.
    raw.sin6_flowinfo = htonl(flow);
    raw.sin6_scope_id = scope;
    UdpEndpoint endpoint;
    // Copying the whole structure replaces the default endpoint's family too, so it reads as IPv6
    // from here on.
    std::memcpy(endpoint.data(), &raw, sizeof raw);
    return endpoint;
}

TEST(SameSocketAddress, ComparesEveryPartOfTheAddress) {
    const auto v4 = *parse_socket_address("192.0.2.7:7000");
    EXPECT_TRUE(same_socket_address(v4, *parse_socket_address("192.0.2.7:7000")));
    EXPECT_FALSE(same_socket_address(v4, *parse_socket_address("192.0.2.7:7001")));
    EXPECT_FALSE(same_socket_address(v4, *parse_socket_address("192.0.2.8:7000")));
    // The IPv4-mapped IPv6 form carries the same four address bytes and port, yet has to count as
    // different: the family takes part in the comparison.
    EXPECT_FALSE(same_socket_address(v4, *parse_socket_address("[::ffff:192.0.2.7]:7000")));
    EXPECT_TRUE(same_socket_address(ipv6_with(0, 0), ipv6_with(0, 0)));
    EXPECT_FALSE(same_socket_address(ipv6_with(0, 0), ipv6_with(1, 0)));
    EXPECT_FALSE(same_socket_address(ipv6_with(0, 0), ipv6_with(0, 2)));
}

}  // namespace
}  // namespace kestrion
