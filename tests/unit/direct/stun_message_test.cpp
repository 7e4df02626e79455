// STUN Binding answers, byte by byte, without sockets.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "direct/socket_address.hpp"
#include "direct/stun_message.hpp"
#include "protocol/core/error.hpp"

namespace kestrion {
namespace {

// Builds STUN messages as hex text, turns them into bytes and compares what parse_stun_address
// makes of them with an expected address or error text. The attribute constants are joined by
// response_hex behind a 20-byte header, and a table row may override the length, type or
// transaction id to spoil one field at a time. This id has to stay equal to its hex form below,
// because the parser is given the one and the messages carry the other.
const StunTransactionId transaction_id = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const std::string transaction_id_hex = "0102030405060708090a0b0c";
const std::string cookie_hex = "2112a442";

// Reads two digits per byte; a single digit left at the end is dropped, since the loop needs a
// full pair.
Bytes from_hex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Writes the low 16 bits as four digits, highest first: 12 gives 000c. Higher bits are masked
// away, so a larger value would wrap.
std::string hex16(std::size_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (int shift = 12; shift >= 0; shift -= 4) text += digits[(value >> shift) & 15];
    return text;
}

// A success response whose length field matches its attributes unless `declared_length` says otherwise.
std::string response_hex(const std::string& attributes, std::optional<std::size_t> declared_length = {},
                         const std::string& type = "0101", const std::string& id = transaction_id_hex) {
    // Two hex digits make one byte, so 24 digits of attributes declare 12. The length leaves out
    // the 20 header bytes, as STUN defines it.
    return type + hex16(declared_length.value_or(attributes.size() / 2)) + cookie_hex + id + attributes;
}

struct StunCase {
    const char* name;
    std::string response;
    const char* outcome;  // the address text, or the error text
};

class StunResponse : public testing::TestWithParam<StunCase> {};

// An address and an error end up in the same string, so a row that fails where it should succeed
// shows the error text in the mismatch.
TEST_P(StunResponse, ReadsTheFirstAddressOrFails) {
    const StunCase& c = GetParam();
    const Bytes bytes = from_hex(c.response);
    std::string outcome;
    try {
        outcome = socket_address_text(parse_stun_address(bytes, transaction_id));
    } catch (const Error& error) {
        outcome = error.what();
    }
    EXPECT_EQ(outcome, c.outcome);
}

const std::string mapped_v4 = "0001000800011f58c0000207";                   // 192.0.2.7:8024
// The port is XORed with the top half of the cookie and the address with all of it: a147 ^ 2112 =
// 8055, which is 32853, and e112a643 ^ 2112a442 = c0000201, which is 192.0.2.1.
const std::string xor_mapped_v4 = "002000080001a147e112a643";               // 192.0.2.1:32853
// For IPv6 the mask is the cookie followed by the transaction id, so this text fits only the id
// above: the last byte is 0b ^ 0c = 07. Changing transaction_id means computing it again.
const std::string xor_mapped_v6 = "00200014" "00023a4a" "0113a9fa0102030405060708090a0b0b";  // [2001:db8::7]:7000
const std::string mapped_v6 = "00010014" "00021b58" "20010db8000000000000000000000007";     // [2001:db8::7]:7000

// Attribute values are padded to four bytes: a declared length of 5 is followed by 3 fill bytes,
// and the next attribute starts after 8. In attribute_past_message the 12 declared bytes leave 8
// after the attribute's own header, too few for the value of 12. Cutting the bare header to 38
// digits gives 19 bytes, one short. The row names become test names, so they have to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, StunResponse,
    testing::Values(
        StunCase{"mapped_ipv4", response_hex(mapped_v4), "192.0.2.7:8024"},
        StunCase{"xor_mapped_ipv4", response_hex(xor_mapped_v4), "192.0.2.1:32853"},
        StunCase{"xor_mapped_ipv6", response_hex(xor_mapped_v6), "[2001:db8::7]:7000"},
        StunCase{"mapped_ipv6", response_hex(mapped_v6), "[2001:db8::7]:7000"},
        StunCase{"mapped_wins_over_later_xor", response_hex(mapped_v4 + xor_mapped_v4), "192.0.2.7:8024"},
        StunCase{"xor_wins_over_later_mapped", response_hex(xor_mapped_v4 + mapped_v4), "192.0.2.1:32853"},
        StunCase{"other_attributes_skipped_with_fill",
                 response_hex("80220005" "4b65737472000000" + xor_mapped_v4), "192.0.2.1:32853"},
        StunCase{"short_mapped_skipped", response_hex("0001000400011f58" + xor_mapped_v4), "192.0.2.1:32853"},
        StunCase{"short_odd_length_skipped_to_boundary", response_hex("0001000500011f58c0000000" + xor_mapped_v4),
                 "192.0.2.1:32853"},
        StunCase{"last_address_without_fill_accepted", response_hex("80220001" "4b000000" + mapped_v4),
                 "192.0.2.7:8024"},
        StunCase{"last_odd_attribute_without_fill", response_hex("80220001" "4b"),
                 "STUN response did not contain a mapped address"},
        StunCase{"bytes_after_length_ignored", response_hex(mapped_v4, 12) + "ffffffff", "192.0.2.7:8024"},
        StunCase{"ipv4_family_with_length_12", response_hex("0001000c00011f58c000020700000000"),
                 "unsupported STUN address family"},
        StunCase{"ipv6_family_with_length_8", response_hex("0020000800021f58c0000207"),
                 "unsupported STUN address family"},
        StunCase{"unknown_family", response_hex("0001000800031f58c0000207"), "unsupported STUN address family"},
        StunCase{"attribute_past_message", response_hex("0001000c00011f58c0000207", 12),
                 "truncated STUN attribute"},
        StunCase{"length_beyond_received", response_hex("", 8), "truncated STUN binding response"},
        StunCase{"empty_message", response_hex(""), "STUN response did not contain a mapped address"},
        StunCase{"only_partial_header_in_length", response_hex("000100", 3),
                 "STUN response did not contain a mapped address"},
        StunCase{"error_response", response_hex(mapped_v4, {}, "0111"), "invalid STUN binding response"},
        StunCase{"binding_request_echoed", response_hex("", {}, "0001"), "invalid STUN binding response"},
        StunCase{"wrong_transaction_id", response_hex(mapped_v4, {}, "0101", "0102030405060708090a0b0d"),
                 "invalid STUN binding response"},
        StunCase{"wrong_cookie", "0101000c" "2112a443" + transaction_id_hex + mapped_v4,
                 "invalid STUN binding response"},
        StunCase{"shorter_than_header", response_hex("").substr(0, 38), "invalid STUN binding response"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(StunRequest, IsTwentyBytesWithCookieAndTransactionId) {
    const auto request = stun_binding_request(transaction_id);
    // The length field is zero because the request carries no attributes, which leaves the bare
    // 20-byte header.
    EXPECT_EQ(Bytes(request.begin(), request.end()), from_hex("00010000" + cookie_hex + transaction_id_hex));
}

TEST(StunRequest, TransactionIdsDiffer) {
    // A response is matched to its request by this id, so two requests in a row must not share
    // one.
    EXPECT_NE(new_stun_transaction_id(), new_stun_transaction_id());
}

}  // namespace
}  // namespace kestrion
