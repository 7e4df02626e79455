/*
 * Checks the signature headers of HTTP requests and WebSocket upgrades, from the single
 * ingredients up to whole requests. The tests rebuild the canonical text from the timestamp and
 * nonce found in the headers and have an independent Python verifier judge the signature over it.
 * Each such check is paired with a slightly different text that must fail, which pins down what
 * exactly is signed. Ordinary requests leave the query out of the signed text, while upgrades
 * include it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "api/request.hpp"
#include "api/signing.hpp"
#include "api/websocket_request.hpp"
#include "protocol/core/base64.hpp"
#include "protocol/core/error.hpp"
#include "python_oracle.hpp"

namespace kestrion::api {
namespace {

using testing::ask_oracle;
using testing::to_hex;

// From b3sum.
constexpr const char* empty_body_hash = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262";
constexpr const char* abc_body_hash = "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85";

// The seed is the bytes 1 to 32, so the key is the same in each run and just the timestamps and
// nonces vary.
SigningKey test_key() {
    std::array<std::uint8_t, 32> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i + 1);
    return SigningKey::from_seed(seed);
}

// Returns the first header whose name matches exactly, letter case included. The marker for a
// missing header keeps it distinct from one with an empty value.
std::string header(const std::vector<HttpHeader>& headers, std::string_view name) {
    for (const auto& h : headers) {
        if (h.name == name) return h.value;
    }
    return "<absent>";
}

// Whole seconds since the Unix epoch, the unit of the timestamp header it is compared with.
std::int64_t now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The fields are joined by four line feeds in the order timestamp, nonce, method, path, body hash.
// A change of order or a line feed at the end would change the signed bytes.
TEST(Signing, CanonicalRequestIsFiveLinesWithoutAFinalLineFeed) {
    EXPECT_EQ(canonical_request("1700000000", "AAAAAAAAAAAAAAAAAAAAAA", "PATCH", "/api/v1/servers/x", empty_body_hash),
              std::string("1700000000\nAAAAAAAAAAAAAAAAAAAAAA\nPATCH\n/api/v1/servers/x\n") + empty_body_hash);
}

TEST(Signing, SignedPathStopsAtTheFirstQuestionMark) {
    EXPECT_EQ(signed_path("/api/v1/channels/c/messages"), "/api/v1/channels/c/messages");
    EXPECT_EQ(signed_path("/api/v1/channels/c/messages?limit=1"), "/api/v1/channels/c/messages");
    // The second question mark belongs to the query, so cutting at the last one would wrongly give
    // "/a?b".
    EXPECT_EQ(signed_path("/a?b?c"), "/a");
    EXPECT_EQ(signed_path("/a?"), "/a");
}

TEST(Signing, BodyHashIsLowerCaseHexBlake3) {
    EXPECT_EQ(hex_digest(blake3_hash({})), empty_body_hash);
    EXPECT_EQ(hex_digest(blake3_hash(as_bytes("abc"))), abc_body_hash);
}

// 16 random bytes are 128 bits, which take 22 base64url characters without padding.
TEST(Signing, NoncesAreTwentyTwoBase64urlCharactersAndFresh) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string nonce = request_nonce();
        ASSERT_EQ(nonce.size(), 22u);
        EXPECT_EQ(base64url_decode(nonce).size(), 16u);
        seen.insert(nonce);
    }
    EXPECT_EQ(seen.size(), 200u);
}

// The headers in order, their forms, and a signature that an independent Ed25519 verifies over the
// canonical request rebuilt from the headers.
TEST(Signing, HeadersCarryAVerifiableSignature) {
    const SigningKey key = test_key();
    // Taking the clock before and after the call gives exact bounds for the timestamp, with no
    // tolerance to choose.
    const auto before = now();
    const auto headers = signing_headers(key, "POST", "/api/v1/servers", blake3_hash(as_bytes("abc")));
    const auto after = now();

    // The code below indexes the headers by position, so a wrong count has to end the test here.
    ASSERT_EQ(headers.size(), 5u);
    const char* names[] = {"x-kestrion-key", "x-kestrion-version", "x-kestrion-timestamp", "x-kestrion-nonce",
                           "x-kestrion-signature"};
    for (std::size_t i = 0; i < headers.size(); ++i) EXPECT_EQ(headers[i].name, names[i]);
    EXPECT_EQ(headers[0].value, key.public_key_text());
    EXPECT_EQ(headers[0].value.size(), 43u);
    EXPECT_EQ(headers[1].value, "1");
    const auto timestamp = std::stoll(headers[2].value);
    EXPECT_GE(timestamp, before);
    EXPECT_LE(timestamp, after);
    EXPECT_EQ(headers[3].value.size(), 22u);
    // An Ed25519 signature is 64 bytes, or 512 bits, which take 86 characters without padding; the
    // 32-byte key above takes 43 in the same way.
    EXPECT_EQ(headers[4].value.size(), 86u);

    const std::string text =
        canonical_request(headers[2].value, headers[3].value, "POST", "/api/v1/servers", abc_body_hash);
    const std::string tampered =
        canonical_request(headers[2].value, headers[3].value, "POST", "/api/v1/servers?x", abc_body_hash);
    // Each input is one line with the key, the signature and the message, separated by blanks. The
    // message goes as hex because it contains line feeds itself, which would break the line
    // protocol.
    const auto verdicts = ask_oracle("verify", {headers[0].value + " " + headers[4].value + " " + to_hex(as_bytes(text)),
                                                headers[0].value + " " + headers[4].value + " " + to_hex(as_bytes(tampered))});
    EXPECT_EQ(verdicts[0], "ok");
    EXPECT_EQ(verdicts[1], "bad");
}

// Ed25519 signatures are deterministic: the same key and text give the same signature. Two equal
// requests within one second therefore differ through the nonce alone.
TEST(Signing, TwoRequestsInOneSecondDifferInNonceAndSignature) {
    const SigningKey key = test_key();
    const auto first = signing_headers(key, "GET", "/api/v1/dms", blake3_hash({}));
    const auto second = signing_headers(key, "GET", "/api/v1/dms", blake3_hash({}));
    EXPECT_NE(first[3].value, second[3].value);
    EXPECT_NE(first[4].value, second[4].value);
}

// The base URL's path prefix and the query travel in the URL; the signature covers the path argument
// up to its first '?' and nothing of the prefix.
TEST(SignedRequest, PrefixAndQueryStayOutsideTheSignature) {
    const SigningKey key = test_key();
    // The slashes at the end of the base are dropped before the path is joined on, and the query
    // reaches the URL unchanged, its second question mark included.
    const auto request = signed_request(key, Method::patch, "https://chat.example/prefix//", "/api/v1/servers/s?a=1?b",
                                        blake3_hash(as_bytes("abc")));
    EXPECT_EQ(request.method, "PATCH");
    EXPECT_EQ(request.url, "https://chat.example/prefix/api/v1/servers/s?a=1?b");
    const auto& h = request.headers;
    ASSERT_EQ(h.size(), 5u);
    const std::string signed_text = canonical_request(h[2].value, h[3].value, "PATCH", "/api/v1/servers/s", abc_body_hash);
    // What the signature would cover if the base URL's prefix were part of it; this must not
    // verify.
    const std::string with_prefix =
        canonical_request(h[2].value, h[3].value, "PATCH", "/prefix/api/v1/servers/s", abc_body_hash);
    const auto verdicts = ask_oracle("verify", {h[0].value + " " + h[4].value + " " + to_hex(as_bytes(signed_text)),
                                                h[0].value + " " + h[4].value + " " + to_hex(as_bytes(with_prefix))});
    EXPECT_EQ(verdicts[0], "ok");
    EXPECT_EQ(verdicts[1], "bad");
    // A path without its leading slash would run into the host name when joined to the base URL.
    EXPECT_THROW(signed_request(key, Method::get, "https://h", "api/v1/servers", blake3_hash({})), Error);
}

TEST(WebSocketRequest, SchemeTable) {
    struct Case {
        const char* base;
        const char* url;   // nullptr: refused
    };
    const Case cases[] = {
        {"https://chat.example", "wss://chat.example/api/v1/servers/events"},
        {"https://chat.example:8443", "wss://chat.example:8443/api/v1/servers/events"},
        {"http://127.0.0.1:9000/", "ws://127.0.0.1:9000/api/v1/servers/events"},
        {"http://127.0.0.1:9000///", "ws://127.0.0.1:9000/api/v1/servers/events"},
        {"https://chat.example/prefix", "wss://chat.example/prefix/api/v1/servers/events"},
        {"HTTPS://chat.example", nullptr},
        {"Http://chat.example", nullptr},
        {"ws://chat.example", nullptr},
        {"chat.example", nullptr},
        {"", nullptr},
    };
    const SigningKey key = test_key();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        if (c.url) {
            EXPECT_EQ(signed_websocket_request(key, c.base, "/api/v1/servers/events").url, c.url);
        } else {
            try {
                signed_websocket_request(key, c.base, "/api/v1/servers/events");
                ADD_FAILURE() << "accepted";
            } catch (const Error& error) {
                EXPECT_STREQ(error.what(), "server URL must begin with http:// or https://");
            }
        }
    }
}

// The upgrade signs a GET of the whole path, query included and without the base URL's prefix, over
// the hash of an empty body.
TEST(WebSocketRequest, SignsTheWholePathAsAnEmptyGet) {
    const SigningKey key = test_key();
    const auto request = signed_websocket_request(key, "https://chat.example/prefix/", "/api/v1/x?a=1");
    EXPECT_EQ(request.url, "wss://chat.example/prefix/api/v1/x?a=1");
    // The request target contains the prefix, whereas the text signed below does not.
    EXPECT_EQ(request.parsed.target, "/prefix/api/v1/x?a=1");
    ASSERT_EQ(request.headers.size(), 5u);
    const auto& h = request.headers;
    const std::string text = canonical_request(h[2].value, h[3].value, "GET", "/api/v1/x?a=1", empty_body_hash);
    // The same text without its query. It would be right for an ordinary request but has to fail
    // for an upgrade.
    const std::string cut = canonical_request(h[2].value, h[3].value, "GET", "/api/v1/x", empty_body_hash);
    const auto verdicts = ask_oracle("verify", {h[0].value + " " + h[4].value + " " + to_hex(as_bytes(text)),
                                                h[0].value + " " + h[4].value + " " + to_hex(as_bytes(cut))});
    EXPECT_EQ(verdicts[0], "ok");
    EXPECT_EQ(verdicts[1], "bad");
    // The upgrade has no body, so no content type is announced.
    EXPECT_EQ(header(h, "content-type"), "<absent>");
}

// As with ordinary requests, each upgrade gets a nonce of its own, so a second one to the same
// path is signed anew.
TEST(WebSocketRequest, TwoRequestsDifferInNonceAndSignature) {
    const SigningKey key = test_key();
    const auto first = signed_websocket_request(key, "http://h", "/api/v1/dms/events");
    const auto second = signed_websocket_request(key, "http://h", "/api/v1/dms/events");
    EXPECT_NE(header(first.headers, "x-kestrion-nonce"), header(second.headers, "x-kestrion-nonce"));
    EXPECT_NE(header(first.headers, "x-kestrion-signature"), header(second.headers, "x-kestrion-signature"));
}

}  // namespace
}  // namespace kestrion::api
