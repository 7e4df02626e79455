// The session token text and the probe packet; tags are checked against b3sum, an independent BLAKE3.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "direct/p2p_packet.hpp"
#include "direct/p2p_token.hpp"
#include "protocol/core/base64.hpp"
#include "protocol/core/error.hpp"

namespace kestrion {
namespace {

// Checks the text form of a session token and the binary probe packet through two
// value-parameterized tables plus a few plain tests. Each table row holds an input, or a function
// that makes one, and the error expected from it; an absent error means the row must be accepted.
// Tags are compared with the output of an external b3sum process, so the packet code is not
// measured against itself. The helpers that build tokens are deterministic, which keeps the table
// rows repeatable.
struct TokenCase {
    const char* name;
    std::string text;
    const char* error;  // nullptr: accepted
};

class SessionToken : public testing::TestWithParam<TokenCase> {};

// A row without an error only has to decode without throwing; the decoded bytes are compared in
// the round-trip test instead. An exception of a type other than Error is not caught here and
// fails the test through the framework.
TEST_P(SessionToken, DecodesExactlyThirtyTwoBytesOfStrictBase64url) {
    const auto& c = GetParam();
    if (!c.error) {
        EXPECT_NO_THROW(p2p_token(c.text));
        return;
    }
    try {
        p2p_token(c.text);
        FAIL() << "accepted " << c.text;
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), c.error);
        const auto chain = error_chain(error);
        const bool is_decoding = std::string_view(c.error) == "P2P session token is not valid base64url";
        // A text the decoder refuses yields two messages, ours and the decoder's beneath it. A
        // wrong size is found after decoding has succeeded, so that error stands alone.
        EXPECT_EQ(chain.size(), is_decoding ? 2u : 1u) << "the decoder's error is the cause";
    }
}

const std::string zeros = std::string(43, 'A');  // 32 zero bytes
constexpr const char* not_base64url = "P2P session token is not valid base64url";
constexpr const char* wrong_size = "P2P session token must contain exactly 32 bytes";

// 43 characters carry 258 bits: 256 of token and 2 spare ones that must be zero. Ending in "B"
// (value 1) sets a spare bit and is refused, while "w" (48, binary 110000) leaves both clear. 44
// characters decode to 33 bytes and 42 to 31 bytes with 4 zero spare bits, so those two rows reach
// the size check.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionToken,
    testing::Values(TokenCase{"zeros", zeros, nullptr},
                    TokenCase{"url_symbols", std::string(41, 'A') + "-w", nullptr},
                    TokenCase{"trailing_padding", zeros + "=", not_base64url},
                    TokenCase{"plus", "+" + zeros.substr(1), not_base64url},
                    TokenCase{"slash", zeros.substr(1) + "/", not_base64url},
                    TokenCase{"spare_bits_set", zeros.substr(1) + "B", not_base64url},
                    TokenCase{"leading_space", " " + zeros, not_base64url},
                    TokenCase{"trailing_line_feed", zeros + "\n", not_base64url},
                    TokenCase{"thirty_three_bytes", std::string(44, 'A'), wrong_size},
                    TokenCase{"thirty_one_bytes", std::string(42, 'A'), wrong_size},
                    TokenCase{"empty", "", wrong_size}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// A plain TEST may share the name of the parameterized suite because the table's tests are
// registered as Table/SessionToken.
TEST(SessionToken, RoundTripsRandomBytes) {
    std::array<std::uint8_t, 32> bytes{};
    // The cast wraps modulo 256, so the values start 250, 31, 68 and spread over the byte range,
    // high bits included.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 250);
    const P2pSessionToken token = p2p_token(base64url_encode(bytes));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), token.span().begin()));
}

// The tag of `message` keyed with `key`, computed by the b3sum program.
std::string b3sum_keyed_hex(ByteView key, ByteView message) {
    // The process id keeps test processes that run at the same time out of each other's files.
    const auto folder = std::filesystem::temp_directory_path() / ("kestrion-b3-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // disk before b3sum reads it.
    std::ofstream(folder / "key", std::ios::binary).write(reinterpret_cast<const char*>(key.data()), key.size());
    std::ofstream(folder / "message", std::ios::binary)
        .write(reinterpret_cast<const char*>(message.data()), message.size());
    // With --keyed, b3sum takes the 32 raw key bytes from standard input, which is why the message
    // has to be a file argument. --no-names leaves just the hex digest on the line.
    const std::string command =
        "b3sum --keyed --no-names '" + (folder / "message").string() + "' < '" + (folder / "key").string() + "'";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[128];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ::pclose(pipe);
    }
    std::filesystem::remove_all(folder);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    // If b3sum cannot be run this is empty, which makes the caller's comparison fail rather than
    // pass unnoticed.
    return output;
}

// High nibble first and in lower case, the form b3sum prints: 0xa5 becomes "a5".
std::string to_hex(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (auto byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Neighbouring bytes differ by 7, so a token used in the wrong byte order would show up in the
// tag. Different seeds give tokens that differ in every byte.
P2pSessionToken token_from(std::uint8_t seed) {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return P2pSessionToken(std::span<const std::uint8_t, 32>(bytes));
}

// The 53 bytes are 4 of magic, 1 of kind, 16 of nonce and 32 of tag, putting the nonce at offset 5
// and the tag at 21.
TEST(P2pPacket, LayoutAndTagMatchB3sum) {
    const P2pSessionToken token = token_from(3);
    for (const auto kind : {P2pPacketKind::probe, P2pPacketKind::reply}) {
        const P2pNonce nonce = new_p2p_nonce();
        const P2pPacket packet = p2p_packet(kind, nonce, token);
        EXPECT_EQ(std::string(packet.begin(), packet.begin() + 4), "KTP1");
        EXPECT_EQ(packet[4], static_cast<std::uint8_t>(kind));
        EXPECT_TRUE(std::equal(nonce.begin(), nonce.end(), packet.begin() + 5));
        // The tag covers everything before it, the kind byte included, so a probe cannot be turned
        // into a reply without the token.
        EXPECT_EQ(to_hex(ByteView(packet).subspan(21)), b3sum_keyed_hex(token.span(), ByteView(packet).first(21)));
    }
}

// Guards against a constant nonce; a repeated one would let a reply from an earlier run match.
TEST(P2pPacket, NoncesDiffer) {
    EXPECT_NE(new_p2p_nonce(), new_p2p_nonce());
}

struct PacketCase {
    const char* name;
    // A plain function pointer, so rows can use the copy function or a lambda without captures.
    Bytes (*mangle)(const P2pPacket& valid);
    P2pPacketKind expected;
    std::optional<P2pPacketError> error;  // empty: accepted
};

class P2pPacketCheck : public testing::TestWithParam<PacketCase> {};

// The datagram always starts as a valid probe with a fixed nonce and token, so the row's change or
// its expected kind is the sole reason for a refusal.
TEST_P(P2pPacketCheck, AcceptsOnlyTheExactPacketOfItsKind) {
    const auto& c = GetParam();
    const P2pSessionToken token = token_from(9);
    P2pNonce nonce{};
    nonce.fill(0x5a);
    const Bytes datagram = c.mangle(p2p_packet(P2pPacketKind::probe, nonce, token));
    const auto parsed = parse_p2p_packet(datagram, c.expected, token);
    if (!c.error) {
        ASSERT_TRUE(std::holds_alternative<P2pNonce>(parsed));
        EXPECT_EQ(std::get<P2pNonce>(parsed), nonce);
        return;
    }
    ASSERT_TRUE(std::holds_alternative<P2pPacketError>(parsed));
    EXPECT_EQ(std::get<P2pPacketError>(parsed), *c.error);
}

Bytes copy(const P2pPacket& packet) { return Bytes(packet.begin(), packet.end()); }

// Wrong length, magic or kind must give invalid, and a tag mismatch unauthenticated. Changing the
// magic or kind also breaks the tag, which covers them, so those rows pin that the structural
// error is the one reported. Offsets 21 and 52 are the tag's first and last bytes, showing that
// the whole tag is compared.
INSTANTIATE_TEST_SUITE_P(
    Table, P2pPacketCheck,
    testing::Values(
        PacketCase{"valid", copy, P2pPacketKind::probe, {}},
        PacketCase{"other_kind_expected", copy, P2pPacketKind::reply, P2pPacketError::invalid},
        PacketCase{"fifty_two_bytes", [](const P2pPacket& p) { auto b = copy(p); b.pop_back(); return b; },
                   P2pPacketKind::probe, P2pPacketError::invalid},
        PacketCase{"fifty_four_bytes_valid_prefix",
                   [](const P2pPacket& p) { auto b = copy(p); b.push_back(0); return b; },
                   P2pPacketKind::probe, P2pPacketError::invalid},
        PacketCase{"empty", [](const P2pPacket&) { return Bytes{}; }, P2pPacketKind::probe, P2pPacketError::invalid},
        PacketCase{"wrong_magic", [](const P2pPacket& p) { auto b = copy(p); b[3] = '2'; return b; },
                   P2pPacketKind::probe, P2pPacketError::invalid},
        PacketCase{"kind_zero", [](const P2pPacket& p) { auto b = copy(p); b[4] = 0; return b; },
                   P2pPacketKind::probe, P2pPacketError::invalid},
        PacketCase{"nonce_changed", [](const P2pPacket& p) { auto b = copy(p); b[10] ^= 1; return b; },
                   P2pPacketKind::probe, P2pPacketError::unauthenticated},
        PacketCase{"first_tag_byte_changed", [](const P2pPacket& p) { auto b = copy(p); b[21] ^= 0x80; return b; },
                   P2pPacketKind::probe, P2pPacketError::unauthenticated},
        PacketCase{"last_tag_byte_changed", [](const P2pPacket& p) { auto b = copy(p); b[52] ^= 1; return b; },
                   P2pPacketKind::probe, P2pPacketError::unauthenticated},
        PacketCase{"made_with_other_token",
                   [](const P2pPacket& p) {
                       // Keeps the original nonce, so the packet is well formed and differs from
                       // the valid one in its tag alone.
                       P2pNonce nonce;
                       std::copy_n(p.begin() + 5, 16, nonce.begin());
                       return copy(p2p_packet(P2pPacketKind::probe, nonce, token_from(10)));
                   },
                   P2pPacketKind::probe, P2pPacketError::unauthenticated}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(P2pPacketCheck, ErrorTexts) {
    EXPECT_EQ(describe(P2pPacketError::invalid), "invalid P2P connectivity packet");
    EXPECT_EQ(describe(P2pPacketError::unauthenticated), "unauthenticated P2P connectivity packet");
}

}  // namespace
}  // namespace kestrion
