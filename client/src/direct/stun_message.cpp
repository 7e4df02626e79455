/*
 * Builds a 20-byte STUN Binding Request and turns the server's answer into a UDP endpoint. A
 * caller draws a random transaction ID, puts it in the request and passes the same ID to the
 * parser, which matches the response by it and also needs it to undo the XOR on an IPv6 address.
 * The parser checks the header, walks the attributes and hands the first usable address to one
 * decoder that serves the plain and the XORed form.
 */
#include "direct/stun_message.hpp"

#include <algorithm>

#include <sodium.h>

#include "protocol/core/error.hpp"
#include "protocol/core/sodium_init.hpp"

namespace kestrion {
namespace {

constexpr std::uint16_t binding_request = 0x0001;
constexpr std::uint16_t binding_success_response = 0x0101;
constexpr std::array<std::uint8_t, 4> magic_cookie = {0x21, 0x12, 0xA4, 0x42};
constexpr std::uint16_t mapped_address = 0x0001;
constexpr std::uint16_t xor_mapped_address = 0x0020;
constexpr std::uint8_t family_ipv4 = 0x01;
constexpr std::uint8_t family_ipv6 = 0x02;
constexpr std::size_t attribute_header_size = 4;
constexpr std::size_t address_header_size = 4;  // reserved, family, port
constexpr std::size_t ipv4_value_size = address_header_size + 4;
constexpr std::size_t ipv6_value_size = address_header_size + 16;
constexpr std::size_t cookie_offset = 4;
constexpr std::size_t transaction_id_offset = 8;

std::uint16_t read_u16(ByteView bytes, std::size_t offset) {
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

// Attributes start on four-byte boundaries, so a size is rounded up: 8 stays 8, 9 becomes 12.
std::size_t padded_to_four(std::size_t size) {
    return (size + 3) & ~std::size_t{3};
}

// Reads the family at index 1 and the port at 2 unchecked, so the caller must pass at least
// ipv4_value_size bytes.
UdpEndpoint decode_address(ByteView value, bool xored, const StunTransactionId& transaction_id) {
    const std::uint8_t family = value[1];
    std::uint16_t port = read_u16(value, 2);
    // The port's pad is the cookie's first two bytes, 0x2112: 0x3326 on the wire is port 0x1234.
    if (xored) port ^= static_cast<std::uint16_t>((magic_cookie[0] << 8) | magic_cookie[1]);

    // The XOR pad for the address: the cookie, then (for IPv6) the transaction ID.
    std::array<std::uint8_t, 16> pad{};
    // For a plain address the pad stays zero, and the XOR below then changes nothing.
    if (xored) {
        std::copy(magic_cookie.begin(), magic_cookie.end(), pad.begin());
        std::copy(transaction_id.begin(), transaction_id.end(), pad.begin() + magic_cookie.size());
    }
    // The size must match the family exactly; an IPv4 family with a 20-byte value ends in the
    // throw below.
    if (family == family_ipv4 && value.size() == ipv4_value_size) {
        boost::asio::ip::address_v4::bytes_type bytes;
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = value[address_header_size + i] ^ pad[i];
        return UdpEndpoint(boost::asio::ip::address_v4(bytes), port);
    }
    if (family == family_ipv6 && value.size() == ipv6_value_size) {
        boost::asio::ip::address_v6::bytes_type bytes;
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = value[address_header_size + i] ^ pad[i];
        return UdpEndpoint(boost::asio::ip::address_v6(bytes), port);
    }
    throw Error("unsupported STUN address family");
}

}  // namespace

StunTransactionId new_stun_transaction_id() {
    ensure_sodium();
    StunTransactionId id;
    randombytes_buf(id.data(), id.size());
    return id;
}

StunBindingRequest stun_binding_request(const StunTransactionId& transaction_id) {
    StunBindingRequest request{};
    request[0] = binding_request >> 8;
    request[1] = binding_request & 0xff;
    // Bytes 2 and 3, the attribute length, stay zero.
    std::copy(magic_cookie.begin(), magic_cookie.end(), request.begin() + cookie_offset);
    std::copy(transaction_id.begin(), transaction_id.end(), request.begin() + transaction_id_offset);
    return request;
}

UdpEndpoint parse_stun_address(ByteView response, const StunTransactionId& transaction_id) {
    // The size test comes first because the reads after it rely on a full header.
    if (response.size() < stun_header_size || read_u16(response, 0) != binding_success_response ||
        !std::equal(magic_cookie.begin(), magic_cookie.end(), response.begin() + cookie_offset) ||
        !std::equal(transaction_id.begin(), transaction_id.end(), response.begin() + transaction_id_offset)) {
        throw Error("invalid STUN binding response");
    }
    const std::size_t length = read_u16(response, 2);
    // Cannot wrap, since the response holds at least the header. Bytes beyond the declared length
    // are ignored.
    if (length > response.size() - stun_header_size) throw Error("truncated STUN binding response");

    const std::size_t end = stun_header_size + length;
    std::size_t offset = stun_header_size;
    while (offset + attribute_header_size <= end) {
        const std::uint16_t type = read_u16(response, offset);
        const std::size_t value_size = read_u16(response, offset + 2);
        const std::size_t value_start = offset + attribute_header_size;
        if (value_start + value_size > end) throw Error("truncated STUN attribute");
        const bool is_address = type == mapped_address || type == xor_mapped_address;
        // An address attribute too short for IPv4 is skipped like an unknown type.
        if (is_address && value_size >= ipv4_value_size) {
            return decode_address(response.subspan(value_start, value_size), type == xor_mapped_address,
                                  transaction_id);
        }
        // A 5-byte value starting at 24 ends at 29, so the next attribute is read at 32. Padding
        // may carry the offset past the end, which ends the loop.
        offset = padded_to_four(value_start + value_size);
    }
    throw Error("STUN response did not contain a mapped address");
}

}  // namespace kestrion
