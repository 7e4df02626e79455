// encrypt_signal / decrypt_signal: the travelling text checked against the Python peer both ways, and
// every message the wrappers can give, in the order of their checks.
#include <gtest/gtest.h>

#include <functional>

#include "api/signal_payload.hpp"
#include "protocol/core/base64.hpp"
#include "protocol/core/error.hpp"
#include "protocol/signal_crypto/signal_crypto.hpp"
#include "signal_peer.hpp"

namespace kestrion::api {
namespace {

using protocol::Signal;
using protocol::SignalKind;
using test::ask_signal_peer;
using test::from_hex;
using test::to_hex;

// Checks encrypt_signal and decrypt_signal through the text that travels between them: the prefix
// enc-v1: followed by a JSON envelope in base64url. Identities come from fixed seeds, and the text
// is sealed by encrypt_signal, by the Python peer, or put together by hand to reach a given error.
// To be opened by decrypt_signal it is first wrapped by received() into a Signal. Server id and
// kind go into sealing and opening alike, so a round trip needs the same pair on both sides.
// chain_of turns a thrown error into a list of messages, outermost first, for the error tables to
// compare.
constexpr const char* server_text = "0f8e2d1c-3b4a-4596-a7b8-c9d0e1f2a3b4";
// decrypt_signal quotes this id in its "cannot decrypt signal" messages, so DecryptErrors builds
// its expected text from the same constant.
constexpr const char* signal_text = "11111111-2222-4333-8444-555555555555";

// Byte i is fill * 3 + i cut to eight bits, so seed_of(1) runs 3, 4, up to 34. The tests use fills
// 1 to 8, one each, and so have different but repeatable identities.
std::array<std::uint8_t, 32> seed_of(std::uint8_t fill) {
    std::array<std::uint8_t, 32> seed;
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(fill * 3 + i);
    return seed;
}

// Builds the delivered form of a signal around a payload. The server id must be the one the
// payload was sealed for, and the kind must be the same word, or opening fails with
// AuthenticationFailed. The two times lie 600 apart and are only compared for being carried over
// unchanged.
Signal received(std::string payload, std::string kind = "offer") {
    return Signal{*Uuid::parse(signal_text), *Uuid::parse(server_text), "sender-key-text", std::move(kind),
                  std::move(payload), 1700000000, 1700000600};
}

// Runs the body and returns the messages of whatever std::exception it throws, outermost first.
std::vector<std::string> chain_of(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return error_chain(error);
    }
    // A body that does not throw still gives one entry, so callers may read front(). The text
    // matches no expected message, which makes a missing error fail on the comparison even where a
    // chain of length 1 is expected.
    return {"<no error>"};
}

// Wraps any text as if it were an envelope, with correct prefix and encoding but no encryption.
// This gets hand-written JSON past the prefix and base64url checks to the envelope reader.
std::string sealed_of_json(std::string_view json) { return "enc-v1:" + base64url_encode(as_bytes(json)); }

// Writes a JSON array of count equal numbers without spaces: numbers(3) gives [7,7,7] and
// numbers(0) gives []. It stands in for a byte string in hand-written envelopes.
std::string numbers(std::size_t count, int value = 7) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(value);
    return out + "]";
}

TEST(SignalPayloadCrossCheck, PeerOpensWhatWeSeal) {
    const auto seed = seed_of(1);
    const auto recipient = SigningKey::from_seed(seed);
    // Pairs each enum value with the word the peer is told. The peer opens with the word while
    // encrypt_signal gets only the enum, so a wrong spelling on this side shows up as a failed
    // opening.
    const std::pair<SignalKind, std::string> cases[] = {
        {SignalKind::offer, "offer"},
        {SignalKind::ice_candidate, "ice_candidate"},
        {SignalKind::voice_key_request, "voice_key_request"},
        {SignalKind::remote_access_response, "remote_access_response"},
        {SignalKind::session_ended, "session_ended"},
    };
    std::vector<nlohmann::json> requests;
    for (const auto& [kind, word] : cases) {
        const std::string sealed =
            encrypt_signal(recipient.public_key_text(), *Uuid::parse(server_text), kind, as_bytes("hello " + word));
        EXPECT_TRUE(sealed.starts_with("enc-v1:"));
        requests.push_back({{"op", "open"}, {"seed_hex", to_hex(seed)}, {"server_id", server_text}, {"kind", word},
                            {"sealed", sealed}});
    }
    // All requests go to the peer in one batch, and replies are matched to cases by index, hence
    // the size check before the loop.
    const auto replies = ask_signal_peer(requests);
    ASSERT_EQ(replies.size(), requests.size());
    for (std::size_t i = 0; i < replies.size(); ++i) {
        SCOPED_TRACE(cases[i].second);
        // If the reply has no plaintext_hex, the whole reply is compared instead, so the failure
        // output shows what the peer said.
        EXPECT_EQ(replies[i].value("plaintext_hex", replies[i].dump()), to_hex(as_bytes("hello " + cases[i].second)));
    }
}

TEST(SignalPayloadCrossCheck, WeOpenWhatPeerSeals) {
    const auto identity = SigningKey::from_seed(seed_of(2));
    // The text holds quotes and a two-byte UTF-8 character (c3 a9), so any re-encoding of the
    // payload on the way would change it.
    const std::string text = "{\"candidates\":[\"192.0.2.1:4000\"],\"note\":\"caf\xc3\xa9\"}";
    const auto replies = ask_signal_peer({{{"op", "seal"}, {"recipient", identity.public_key_text()},
                                           {"server_id", server_text}, {"kind", "some_future_kind"},
                                           {"plaintext_hex", to_hex(as_bytes(text))}}});
    ASSERT_EQ(replies.size(), 1u);
    // The kind travels as plain text in a Signal, so decrypt_signal can open a word that is not in
    // this file's SignalKind cases, as long as the sealer used the same one.
    const Signal sealed = received(replies[0]["sealed"], "some_future_kind");
    const Signal opened = decrypt_signal(identity, sealed);
    EXPECT_EQ(opened.payload, text);
    // Only the payload is replaced by opening; the remaining fields must come through as
    // delivered.
    EXPECT_EQ(opened.id, sealed.id);
    EXPECT_EQ(opened.server_id, sealed.server_id);
    EXPECT_EQ(opened.sender_key, sealed.sender_key);
    EXPECT_EQ(opened.kind, sealed.kind);
    EXPECT_EQ(opened.created_at, sealed.created_at);
    EXPECT_EQ(opened.expires_at, sealed.expires_at);
}

// The envelope's JSON is compact, keys in declaration order, byte strings as arrays of numbers.
TEST(SignalPayload, SealedTextShape) {
    const auto identity = SigningKey::from_seed(seed_of(3));
    const std::string sealed = encrypt_signal(identity.public_key_text(), *Uuid::parse(server_text),
                                              SignalKind::answer, as_bytes("abc"));
    // The prefix enc-v1: is 7 characters long, so substr(7) leaves just the base64url part.
    const Bytes json_bytes = base64url_decode(std::string_view(sealed).substr(7));
    const std::string json(as_text(json_bytes));
    EXPECT_EQ(json.find(' '), std::string::npos);
    EXPECT_TRUE(json.starts_with("{\"version\":1,\"ephemeral_key\":["));
    // ordered_json keeps the keys in the order of the text. The plain json type sorts them, which
    // would hide a change of order.
    const auto parsed = nlohmann::ordered_json::parse(json);
    std::vector<std::string> keys;
    for (const auto& item : parsed.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "ephemeral_key", "nonce", "ciphertext"}));
    EXPECT_EQ(parsed["ephemeral_key"].size(), 32u);
    EXPECT_EQ(parsed["nonce"].size(), 24u);
    // The ciphertext is 16 bytes longer than the plaintext, so the three bytes of "abc" give 19
    // numbers.
    EXPECT_EQ(parsed["ciphertext"].size(), 3u + 16u);
}

TEST(SignalPayload, EncryptErrors) {
    const Uuid server = *Uuid::parse(server_text);
    const std::string valid_key = SigningKey::from_seed(seed_of(4)).public_key_text();
    // The hex is 01 followed by 62 zeros, 32 bytes in all: the point with y = 1. It maps to an
    // all-zero X25519 key, which is refused as InvalidRecipient.
    const std::string neutral = base64url_encode(from_hex("01" + std::string(62, '0')));
    // This point maps to a key that is not zero, so it passes the recipient check. The shared
    // secret computed with it is all zeros, which gives WeakSharedSecret instead.
    const std::string order_eight =
        base64url_encode(from_hex("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"));
    struct Case {
        const char* name;
        std::string key;
        std::size_t size;
        std::string message;
    };
    const Case cases[] = {
        {"key not base64url", valid_key + "=", 1, "public key is not valid base64url"},
        {"key too short", base64url_encode(Bytes(31, 1)), 1, "public key must contain 32 bytes"},
        {"payload past the limit", valid_key, signal_crypto::max_plaintext_length + 1,
         "cannot encrypt signal: PayloadTooLarge"},
        {"neutral point", neutral, 1, "cannot encrypt signal: InvalidRecipient"},
        {"order-8 point", order_eight, 1, "cannot encrypt signal: WeakSharedSecret"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Bytes plaintext(test.size, 'x');
        const auto chain = chain_of([&] { encrypt_signal(test.key, server, SignalKind::offer, plaintext); });
        EXPECT_EQ(chain.front(), test.message);
    }
    // The limit itself is allowed: with the row for one byte more, this pins the boundary from
    // both sides.
    const Bytes at_limit(signal_crypto::max_plaintext_length, 'x');
    EXPECT_NO_THROW(encrypt_signal(valid_key, server, SignalKind::offer, at_limit));
}

// An empty plaintext is valid input and must come back as an empty payload, not as an error.
TEST(SignalPayload, EmptyPlaintextRoundTrip) {
    const auto identity = SigningKey::from_seed(seed_of(5));
    const std::string sealed =
        encrypt_signal(identity.public_key_text(), *Uuid::parse(server_text), SignalKind::offer, {});
    EXPECT_EQ(decrypt_signal(identity, received(sealed)).payload, "");
}

// Each row: the payload as delivered (and the kind), and the chain of messages it must give.
TEST(SignalPayload, DecryptErrors) {
    const auto identity = SigningKey::from_seed(seed_of(6));
    // A genuine envelope for kind offer. Rows that reuse it change only the prefix, the encoding
    // or the kind, so the error comes from that one change.
    const std::string good = encrypt_signal(identity.public_key_text(), *Uuid::parse(server_text),
                                            SignalKind::offer, as_bytes("secret plan"));
    // Well-formed fields that were never sealed. Version and braces are left out so that each row
    // can put its own version in front.
    const std::string body = "\"ephemeral_key\":" + numbers(32) + ",\"nonce\":" + numbers(24) +
                             ",\"ciphertext\":" + numbers(20);
    const std::string cannot = std::string("cannot decrypt signal ") + signal_text + ": ";

    struct Case {
        const char* name;
        std::string payload;
        std::string kind;
        std::string message;      // the outermost message, or its start for JSON errors
        bool message_is_prefix;   // JSON errors end with " at line L column C"
        // 2 where the message wraps an underlying cause, as for bad base64url, and 1 where it
        // stands alone.
        std::size_t chain_length;
    };
    // Some rows also fix the order of checks. The same made-up body gives AuthenticationFailed
    // with version 1 but UnsupportedVersion with version 2, so the version is checked before
    // decryption. Likewise a zero ephemeral key is reported as WeakSharedSecret although its
    // ciphertext is forged too. A nonce of 23 runs out early and reports its length, while one of
    // 25 has a number left over after the 24th and gives "trailing characters".
    const Case cases[] = {
        {"plain text", "hello", "offer", "refusing unencrypted signalling payload", false, 1},
        {"empty", "", "offer", "refusing unencrypted signalling payload", false, 1},
        {"prefix cut short", "enc-v1", "offer", "refusing unencrypted signalling payload", false, 1},
        {"prefix in upper case", "ENC-V1:" + good.substr(7), "offer", "refusing unencrypted signalling payload",
         false, 1},
        {"version 2 prefix", "enc-v2:" + good.substr(7), "offer", "refusing unencrypted signalling payload", false, 1},
        {"padding", good + "=", "offer", "invalid signal envelope", false, 2},
        {"standard alphabet", "enc-v1:ab+/", "offer", "invalid signal envelope", false, 2},
        {"space inside", "enc-v1:eyJ2 ZXJ", "offer", "invalid signal envelope", false, 2},
        {"not JSON", sealed_of_json("hello"), "offer", "expected value", true, 1},
        {"nonce of 23", sealed_of_json("{\"version\":1,\"ephemeral_key\":" + numbers(32) + ",\"nonce\":" +
                                       numbers(23) + ",\"ciphertext\":[]}"),
         "offer", "invalid length 23, expected an array of length 24", true, 1},
        {"nonce of 25", sealed_of_json("{\"version\":1,\"ephemeral_key\":" + numbers(32) + ",\"nonce\":" +
                                       numbers(25) + ",\"ciphertext\":[]}"),
         "offer", "trailing characters", true, 1},
        {"byte above 255", sealed_of_json("{\"version\":1,\"ephemeral_key\":" + numbers(32) + ",\"nonce\":" +
                                          numbers(24) + ",\"ciphertext\":[256]}"),
         "offer", "invalid value: integer `256`, expected u8", true, 1},
        {"version above 255", sealed_of_json("{\"version\":300," + body + "}"), "offer",
         "invalid value: integer `300`, expected u8", true, 1},
        {"ciphertext not an array", sealed_of_json("{\"version\":1,\"ephemeral_key\":" + numbers(32) +
                                                   ",\"nonce\":" + numbers(24) + ",\"ciphertext\":\"AAAA\"}"),
         "offer", "invalid type: string \"AAAA\", expected a sequence", true, 1},
        {"key missing", sealed_of_json("{\"version\":1,\"ephemeral_key\":" + numbers(32) + ",\"ciphertext\":[]}"),
         "offer", "missing field `nonce`", true, 1},
        {"key twice", sealed_of_json("{\"version\":1,\"version\":1," + body + "}"), "offer",
         "duplicate field `version`", true, 1},
        {"array form too short", sealed_of_json("[1," + numbers(32) + "]"), "offer",
         "invalid length 2, expected struct Envelope with 4 elements", true, 1},
        {"not an object", sealed_of_json("7"), "offer", "invalid type: integer `7`, expected struct Envelope", true,
         1},
        {"version 2", sealed_of_json("{\"version\":2," + body + "}"), "offer", cannot + "UnsupportedVersion", false,
         1},
        {"zero ephemeral key", sealed_of_json("{\"version\":1,\"ephemeral_key\":" + numbers(32, 0) + ",\"nonce\":" +
                                              numbers(24) + ",\"ciphertext\":" + numbers(20) + "}"),
         "offer", cannot + "WeakSharedSecret", false, 1},
        {"another kind", good, "answer", cannot + "AuthenticationFailed", false, 1},
        {"kind in upper case", good, "OFFER", cannot + "AuthenticationFailed", false, 1},
        {"forged envelope", sealed_of_json("{\"version\":1," + body + "}"), "offer", cannot + "AuthenticationFailed",
         false, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto chain = chain_of([&] { decrypt_signal(identity, received(test.payload, test.kind)); });
        ASSERT_FALSE(chain.empty());
        // Only the line is fixed, since the hand-written JSON has no line breaks; the column may
        // be any number.
        if (test.message_is_prefix) {
            EXPECT_TRUE(chain.front().starts_with(test.message + " at line 1 column ")) << chain.front();
        } else {
            EXPECT_EQ(chain.front(), test.message);
        }
        EXPECT_EQ(chain.size(), test.chain_length) << chain.back();
    }
}

// The reader's other accepted forms: unknown keys are skipped, the array form reads.
TEST(SignalPayload, EnvelopeJsonAcceptedForms) {
    const auto identity = SigningKey::from_seed(seed_of(7));
    const std::string good = encrypt_signal(identity.public_key_text(), *Uuid::parse(server_text),
                                            SignalKind::offer, as_bytes("forms"));
    const auto tree = nlohmann::ordered_json::parse(as_text(base64url_decode(std::string_view(good).substr(7))));
    // The array form has no keys, so the values must stand in declaration order: version,
    // ephemeral_key, nonce, ciphertext.
    const std::string as_array = "[1," + tree["ephemeral_key"].dump() + "," + tree["nonce"].dump() + "," +
                                 tree["ciphertext"].dump() + "]";
    // Here the known keys come in reverse order, with a nested and a null unknown key among them
    // and a newline at the end.
    const std::string with_extras = "{\"extra\":{\"a\":[1,2]},\"ciphertext\":" + tree["ciphertext"].dump() +
                                    ",\"nonce\":" + tree["nonce"].dump() + ",\"sender\":null,\"ephemeral_key\":" +
                                    tree["ephemeral_key"].dump() + ",\"version\":1}\n";
    for (const std::string& json : {as_array, with_extras}) {
        SCOPED_TRACE(json);
        // Both texts carry the bytes of a genuine envelope, so decryption succeeds only if the
        // reader put each value in its own field.
        EXPECT_EQ(decrypt_signal(identity, received(sealed_of_json(json))).payload, "forms");
    }
}

// The bytes are 61 ff 62 c3: ff never occurs in UTF-8, and c3 starts a two-byte character that is
// cut off by the end.
TEST(SignalPayload, PlaintextThatIsNotUtf8) {
    const auto identity = SigningKey::from_seed(seed_of(8));
    const auto replies = ask_signal_peer({{{"op", "seal"}, {"recipient", identity.public_key_text()},
                                           {"server_id", server_text}, {"kind", "offer"},
                                           {"plaintext_hex", "61ff62c3"}}});
    ASSERT_EQ(replies.size(), 1u);
    const Signal sealed = received(replies[0]["sealed"]);
    // open() itself accepts raw bytes; only the text wrapper refuses them.
    const auto envelope =
        json::from_json_bytes<signal_crypto::Envelope>(base64url_decode(sealed.payload.substr(7)));
    const auto opened = signal_crypto::open(identity, sealed.server_id.bytes, "offer", envelope);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(to_hex(*opened), "61ff62c3");

    const auto chain = chain_of([&] { decrypt_signal(identity, sealed); });
    // The size is asserted first because chain[0] is read next; the second entry is the cause
    // beneath the wrapper's message.
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], "decrypted signal is not UTF-8");
}

}  // namespace
}  // namespace kestrion::api
