// seal/open/derive_key: cross-checked both ways against the independent Python peer, then the tamper,
// small-order and size tables.
#include <gtest/gtest.h>

#include <sodium.h>

#include "protocol/core/base64.hpp"
#include "protocol/signal_crypto/signal_crypto.hpp"
#include "signal_peer.hpp"

namespace kestrion::signal_crypto {
namespace {

using test::ask_signal_peer;
using test::from_hex;
using test::to_hex;

// The same server id twice: the Python peer takes the text, the C++ functions take the 16 raw
// bytes. The two must be changed together.
constexpr const char* server_uuid = "5f0c3e7a-9b21-4d4e-8a6f-0123456789ab";
const std::array<std::uint8_t, 16> server_bytes = {0x5f, 0x0c, 0x3e, 0x7a, 0x9b, 0x21, 0x4d, 0x4e,
                                                   0x8a, 0x6f, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab};
// Differs from server_bytes in the last byte only, so a comparison or binding that skipped the end
// of the id would be caught.
const std::array<std::uint8_t, 16> other_server_bytes = {0x5f, 0x0c, 0x3e, 0x7a, 0x9b, 0x21, 0x4d, 0x4e,
                                                         0x8a, 0x6f, 0x01, 0x23, 0x45, 0x67, 0x89, 0xac};

// Builds a repeatable key from consecutive seed bytes: 0x10 gives 0x10, 0x11 and so on up to 0x2f.
// The cast wraps past 255. Different fills give different seeds, so each test can have its own
// identity.
SigningKey identity_from(std::uint8_t fill) {
    std::array<std::uint8_t, 32> seed;
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(fill + i);
    return SigningKey::from_seed(seed);
}

// Repeatable bytes 3, 10, 17 and so on, modulo 256. Neighbours always differ, so shifted, swapped
// or lost bytes show in a comparison.
Bytes sample(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

// The travelling text form, built here with nlohmann directly so the cross-check does not lean on the
// client's own envelope writer.
std::string sealed_text(const Envelope& envelope) {
    // ordered_json keeps the fields in the order written here, where the plain json type would
    // sort them by name. The byte arrays become JSON arrays of numbers.
    const nlohmann::ordered_json json = {{"version", envelope.version},
                                         {"ephemeral_key", envelope.ephemeral_key},
                                         {"nonce", envelope.nonce},
                                         {"ciphertext", envelope.ciphertext}};
    return "enc-v1:" + base64url_encode(as_bytes(json.dump()));
}

// The reverse of sealed_text, for envelopes made by the peer. It skips the seven characters of
// "enc-v1:" and reads the fixed-size fields into arrays of 32 and 24 bytes.
Envelope envelope_from_text(const std::string& text) {
    const Bytes json_bytes = base64url_decode(std::string_view(text).substr(7));
    const auto json = nlohmann::json::parse(json_bytes);
    Envelope envelope;
    envelope.version = json["version"].get<std::uint8_t>();
    envelope.ephemeral_key = json["ephemeral_key"].get<std::array<std::uint8_t, 32>>();
    envelope.nonce = json["nonce"].get<std::array<std::uint8_t, 24>>();
    envelope.ciphertext = json["ciphertext"].get<Bytes>();
    return envelope;
}

// Seals where success is expected. A function that returns a value cannot use ASSERT, so a failure
// is recorded with EXPECT and an empty envelope goes back to the caller. The error is only read
// when the check fails, as the streamed message is not evaluated otherwise.
Envelope seal_ok(const PublicKey& recipient, std::string_view kind, ByteView plaintext,
                 ServerId server = server_bytes) {
    auto sealed = seal(recipient, server, kind, plaintext);
    EXPECT_TRUE(sealed.has_value()) << error_name(sealed.error());
    return sealed ? sealed.value() : Envelope{};
}

struct CrossCase {
    const char* kind;
    std::size_t size;
};
// Sizes run from empty to the largest plaintext we seal. The last two kinds, one unknown to the
// client and one empty, show that a kind is bound as plain text and not checked against a list.
const CrossCase cross_cases[] = {
    {"offer", 0},       {"answer", 1},           {"ice_candidate", 100},           {"voice_key_envelope", 1000},
    {"session_ended", max_plaintext_length},     {"a-kind-the-client-never-sends", 17}, {"", 5},
};

TEST(SignalCryptoCrossCheck, PeerSealsAndWeOpen) {
    const auto identity = identity_from(0x10);
    std::vector<nlohmann::json> requests;
    for (const auto& test : cross_cases) {
        requests.push_back({{"op", "seal"}, {"recipient", identity.public_key_text()}, {"server_id", server_uuid},
                            {"kind", test.kind}, {"plaintext_hex", to_hex(sample(test.size))}});
    }
    // All requests go to the peer in one call, and reply i is matched to cross_cases[i] by
    // position. The size check must therefore stop the test before the loop.
    const auto replies = ask_signal_peer(requests);
    ASSERT_EQ(replies.size(), requests.size());
    for (std::size_t i = 0; i < replies.size(); ++i) {
        SCOPED_TRACE(cross_cases[i].kind);
        const Envelope envelope = envelope_from_text(replies[i]["sealed"]);
        auto opened = open(identity, server_bytes, cross_cases[i].kind, envelope);
        ASSERT_TRUE(opened.has_value()) << error_name(opened.error());
        EXPECT_EQ(opened.value(), sample(cross_cases[i].size));
    }
}

TEST(SignalCryptoCrossCheck, WeSealAndPeerOpens) {
    std::array<std::uint8_t, 32> seed;
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(0xc0 ^ i);
    // The seed is kept beside the key because the peer has to open the envelopes, and so needs the
    // private part and not just the public key.
    const auto recipient = SigningKey::from_seed(seed);
    std::vector<nlohmann::json> requests;
    for (const auto& test : cross_cases) {
        const Envelope envelope = seal_ok(recipient.public_key(), test.kind, sample(test.size));
        requests.push_back({{"op", "open"}, {"seed_hex", to_hex(seed)}, {"server_id", server_uuid},
                            {"kind", test.kind}, {"sealed", sealed_text(envelope)}});
    }
    // The peer must also refuse what the additional data binds: the kind as sealed, nothing else.
    requests.push_back({{"op", "open"}, {"seed_hex", to_hex(seed)}, {"server_id", server_uuid}, {"kind", "answer"},
                        {"sealed", sealed_text(seal_ok(recipient.public_key(), "offer", sample(3)))}});
    const auto replies = ask_signal_peer(requests);
    ASSERT_EQ(replies.size(), requests.size());
    // Runs over cross_cases and not over replies, since the last reply belongs to the extra
    // request with the wrong kind.
    for (std::size_t i = 0; i < std::size(cross_cases); ++i) {
        SCOPED_TRACE(cross_cases[i].kind);
        // If the peer refused, the fallback puts its error name in angle brackets, such as
        // "<AuthenticationFailed>", so the mismatch shows the reason and a missing field does not
        // throw.
        EXPECT_EQ(replies[i].value("plaintext_hex", "<" + replies[i].value("error", "") + ">"),
                  to_hex(sample(cross_cases[i].size)));
    }
    // Sealed as "offer" but opened as "answer", so the peer has to refuse it.
    EXPECT_EQ(replies.back()["error"], "AuthenticationFailed");
}

TEST(SignalCryptoCrossCheck, DeriveKeyMatchesPeer) {
    std::vector<std::array<X25519PublicKey, 3>> inputs;
    for (std::uint8_t i = 1; i <= 4; ++i) {
        std::array<X25519PublicKey, 3> triple;
        for (std::size_t part = 0; part < 3; ++part) {
            // The three parts start 7 apart, at 31, 38 and 45 for i = 1, so swapping two arguments
            // of derive_key would change the key. The largest value is 4 * 31 + 2 * 7 + 31 = 169,
            // so nothing wraps.
            for (std::size_t j = 0; j < 32; ++j) triple[part][j] = static_cast<std::uint8_t>(i * 31 + part * 7 + j);
        }
        inputs.push_back(triple);
    }
    std::vector<nlohmann::json> requests;
    for (const auto& [shared, ephemeral, recipient] : inputs) {
        requests.push_back({{"op", "derive_key"}, {"shared_hex", to_hex(shared)},
                            {"ephemeral_hex", to_hex(ephemeral)}, {"recipient_hex", to_hex(recipient)}});
    }
    const auto replies = ask_signal_peer(requests);
    ASSERT_EQ(replies.size(), requests.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto& [shared, ephemeral, recipient] = inputs[i];
        auto key = derive_key(shared, ephemeral, recipient);
        ASSERT_TRUE(key.has_value());
        // The peer derived its key from the same three values, so equality covers both the order
        // of the inputs and the derivation itself.
        EXPECT_EQ(to_hex(key.value().span()), replies[i]["key_hex"]);
    }
}

TEST(SignalCrypto, DeriveKeyRefusesZeroSharedSecret) {
    const X25519PublicKey zero{}, some{1};
    // Only the shared secret is zero; the two public keys are not, so the error can only be about
    // the secret.
    const auto key = derive_key(zero, some, some);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error(), SignalCryptoError::WeakSharedSecret);
}

TEST(SignalCrypto, AdditionalDataLayout) {
    const auto recipient = identity_from(0x20).public_key();
    const Bytes data = additional_data(server_bytes, "offer", recipient);
    // 74 is the fixed part: 22 bytes of label, 16 of server id, 4 of kind length and 32 of
    // recipient key. The 5 bytes of "offer" make 79. This must stop the test on a mismatch,
    // because the slices below would otherwise run past the end.
    ASSERT_EQ(data.size(), 74u + 5u);
    EXPECT_EQ(as_text(ByteView(data).first(22)), "kestrion-signal-aad-v1");
    EXPECT_EQ(to_hex(ByteView(data).subspan(22, 16)), "5f0c3e7a9b214d4e8a6f0123456789ab");
    // The kind's length is a four-byte big-endian number. Standing before the kind, it fixes where
    // the variable part ends and the recipient key begins, here at 42 + 5 = 47.
    EXPECT_EQ(to_hex(ByteView(data).subspan(38, 4)), "00000005");
    EXPECT_EQ(as_text(ByteView(data).subspan(42, 5)), "offer");
    EXPECT_EQ(to_hex(ByteView(data).subspan(47)), to_hex(recipient));
}

// Every part that the seal binds, changed one at a time, must make the envelope fail to open.
TEST(SignalCrypto, TamperedEnvelopesFailAuthentication) {
    const auto identity = identity_from(0x30);
    const auto stranger = identity_from(0x31);
    const Bytes plaintext = sample(64);
    const Envelope sealed = seal_ok(identity.public_key(), "offer", plaintext);

    // One change per row: who opens, which server and kind are claimed, and an edit of the
    // envelope. Rows that alter only the context pass an empty edit. The lambdas capture nothing,
    // which is what lets them convert to a plain function pointer.
    struct Tamper {
        const char* name;
        const SigningKey* opener;
        ServerId server;
        std::string_view kind;
        void (*change)(Envelope&);
    };
    const Tamper cases[] = {
        {"another kind", &identity, server_bytes, "answer", [](Envelope&) {}},
        {"kind in other case", &identity, server_bytes, "Offer", [](Envelope&) {}},
        {"another server", &identity, other_server_bytes, "offer", [](Envelope&) {}},
        {"another recipient", &stranger, server_bytes, "offer", [](Envelope&) {}},
        {"first ciphertext bit", &identity, server_bytes, "offer", [](Envelope& e) { e.ciphertext[0] ^= 1; }},
        {"last tag bit", &identity, server_bytes, "offer", [](Envelope& e) { e.ciphertext.back() ^= 0x80; }},
        {"nonce bit", &identity, server_bytes, "offer", [](Envelope& e) { e.nonce[11] ^= 4; }},
        {"ephemeral key bit", &identity, server_bytes, "offer", [](Envelope& e) { e.ephemeral_key[3] ^= 2; }},
        {"ciphertext cut by one", &identity, server_bytes, "offer", [](Envelope& e) { e.ciphertext.pop_back(); }},
        {"byte appended", &identity, server_bytes, "offer", [](Envelope& e) { e.ciphertext.push_back(0); }},
        {"shorter than the tag", &identity, server_bytes, "offer", [](Envelope& e) { e.ciphertext.resize(15); }},
        {"no ciphertext at all", &identity, server_bytes, "offer", [](Envelope& e) { e.ciphertext.clear(); }},
    };
    // The control: the untouched envelope opens, so each refusal below comes from that row's
    // change and not from a broken setup.
    ASSERT_TRUE(open(identity, server_bytes, "offer", sealed).has_value());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh copy for each row, so that changes do not pile up.
        Envelope envelope = sealed;
        test.change(envelope);
        const auto opened = open(*test.opener, test.server, test.kind, envelope);
        ASSERT_FALSE(opened.has_value());
        // Every row must give this same error, including ciphertexts too short to hold a tag, so
        // the caller is not told which part was wrong.
        EXPECT_EQ(error_name(opened.error()), "AuthenticationFailed");
    }
}

// Recipient keys of small order must never be sealed to: X25519 clamps its scalar to a multiple of
// 8, so such a point gives an all-zero shared secret whatever the private key is. The table pins
// where each one is stopped. The neutral point and the one of order 2 are refused as recipients,
// while the others are only caught by the check on the shared secret.
TEST(SignalCrypto, SmallOrderRecipients) {
    struct Case {
        const char* name;
        const char* encoding;
        SignalCryptoError expected;
    };
    const Case cases[] = {
        {"neutral", "0100000000000000000000000000000000000000000000000000000000000000",
         SignalCryptoError::InvalidRecipient},
        {"order 2", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
         SignalCryptoError::InvalidRecipient},
        {"order 4", "0000000000000000000000000000000000000000000000000000000000000000",
         SignalCryptoError::WeakSharedSecret},
        {"order 4, other sign", "0000000000000000000000000000000000000000000000000000000000000080",
         SignalCryptoError::WeakSharedSecret},
        {"order 8", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
         SignalCryptoError::WeakSharedSecret},
        {"order 8, second point", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
         SignalCryptoError::WeakSharedSecret},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PublicKey key{};
        const Bytes bytes = from_hex(test.encoding);
        std::copy(bytes.begin(), bytes.end(), key.begin());
        const auto sealed = seal(key, server_bytes, "offer", sample(10));
        ASSERT_FALSE(sealed.has_value());
        // Compared by name so that a failure prints readable text.
        EXPECT_EQ(error_name(sealed.error()), error_name(test.expected));
    }
}

// A curve point with a torsion part (123456789 B plus a point of order 8) is a key the public-key parser
// accepts and libsodium's own conversion refuses; the cofactor-cleared X25519 agreement makes it sealable.
TEST(SignalCrypto, MixedOrderRecipientSeals) {
    PublicKey key{};
    const Bytes bytes = from_hex("1dd960b291c53514fece1341fc0dcd8a648b3934c2c533666f737a654ff1e1bf");
    std::copy(bytes.begin(), bytes.end(), key.begin());
    X25519PublicKey refused;
    // Confirms the premise: libsodium's conversion returns non-zero for this key. If it accepted
    // the key, the success below would prove nothing about the mixed-order case.
    ASSERT_NE(crypto_sign_ed25519_pk_to_curve25519(refused.data(), key.data()), 0);
    EXPECT_TRUE(seal(key, server_bytes, "offer", sample(10)).has_value());
}

TEST(SignalCrypto, SmallOrderEphemeralKeys) {
    const auto identity = identity_from(0x40);
    // Sealed properly once; the loop then replaces only the ephemeral key, all 32 bytes each time,
    // so no encoding leaves traces in the next.
    Envelope envelope = seal_ok(identity.public_key(), "offer", sample(10));
    for (const char* encoding : {"0000000000000000000000000000000000000000000000000000000000000000",
                                 "0100000000000000000000000000000000000000000000000000000000000000",
                                 "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"}) {
        SCOPED_TRACE(encoding);
        const Bytes bytes = from_hex(encoding);
        std::copy(bytes.begin(), bytes.end(), envelope.ephemeral_key.begin());
        const auto opened = open(identity, server_bytes, "offer", envelope);
        ASSERT_FALSE(opened.has_value());
        // This error and not AuthenticationFailed shows that the shared secret is checked before
        // decryption is tried.
        EXPECT_EQ(opened.error(), SignalCryptoError::WeakSharedSecret);
    }
}

TEST(SignalCrypto, PayloadSizeLimit) {
    const auto identity = identity_from(0x50);
    const Envelope at_limit = seal_ok(identity.public_key(), "offer", sample(max_plaintext_length));
    // The ciphertext is as long as the plaintext plus the tag, with no padding, and a plaintext of
    // exactly the limit is still accepted.
    EXPECT_EQ(at_limit.ciphertext.size(), max_plaintext_length + tag_length);

    // Calls seal directly, because seal_ok would record the expected refusal as a test failure.
    const auto past_limit = seal(identity.public_key(), server_bytes, "offer", sample(max_plaintext_length + 1));
    ASSERT_FALSE(past_limit.has_value());
    EXPECT_EQ(error_name(past_limit.error()), "PayloadTooLarge");
}

// open has no size limit of its own: a peer may seal more than we would.
TEST(SignalCrypto, OpensCiphertextLargerThanOurLimit) {
    const auto identity = identity_from(0x51);
    const auto replies = ask_signal_peer({{{"op", "seal"}, {"recipient", identity.public_key_text()},
                                           {"server_id", server_uuid}, {"kind", "offer"},
                                           {"plaintext_hex", to_hex(sample(max_plaintext_length))}}});
    ASSERT_EQ(replies.size(), 1u);
    Envelope envelope = envelope_from_text(replies[0]["sealed"]);
    EXPECT_TRUE(open(identity, server_bytes, "offer", envelope).has_value());
}

TEST(SignalCrypto, EmptyPlaintext) {
    const auto identity = identity_from(0x60);
    const Envelope envelope = seal_ok(identity.public_key(), "answer", {});
    EXPECT_EQ(envelope.version, 1);
    // With nothing to encrypt the ciphertext is the tag alone, so an empty payload is still
    // authenticated.
    EXPECT_EQ(envelope.ciphertext.size(), tag_length);
    const auto opened = open(identity, server_bytes, "answer", envelope);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened.value().empty());
}

// Seals the same bytes for the same recipient twice. Equal output would show an observer that a
// message was repeated, and reusing a key and nonce pair would break the encryption.
TEST(SignalCrypto, EachSealIsFresh) {
    const auto identity = identity_from(0x70);
    const Envelope first = seal_ok(identity.public_key(), "offer", sample(32));
    const Envelope second = seal_ok(identity.public_key(), "offer", sample(32));
    EXPECT_NE(first.ephemeral_key, second.ephemeral_key);
    EXPECT_NE(first.nonce, second.nonce);
    EXPECT_NE(first.ciphertext, second.ciphertext);
    // Both still open, since the ephemeral key and nonce that differ travel inside each envelope.
    EXPECT_TRUE(open(identity, server_bytes, "offer", first).has_value());
    EXPECT_TRUE(open(identity, server_bytes, "offer", second).has_value());
}

// The version is refused before any key work, so even an all-zero ephemeral key reports the version.
TEST(SignalCrypto, UnsupportedVersionComesFirst) {
    const auto identity = identity_from(0x80);
    // The neighbours of the accepted version 1, and the largest value the byte can hold.
    for (std::uint8_t version : {0, 2, 255}) {
        // Without the cast the byte would be printed as a character.
        SCOPED_TRACE(static_cast<int>(version));
        Envelope envelope = seal_ok(identity.public_key(), "offer", sample(8));
        envelope.version = version;
        // A zero ephemeral key alone gives WeakSharedSecret, as SmallOrderEphemeralKeys shows, so
        // getting UnsupportedVersion here proves which check runs first.
        envelope.ephemeral_key.fill(0);
        const auto opened = open(identity, server_bytes, "offer", envelope);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error(), SignalCryptoError::UnsupportedVersion);
    }
}

// Pins the text of each error, since several tests above compare names and not enum values. A new
// error value needs a row here.
TEST(SignalCrypto, ErrorNames) {
    const std::pair<SignalCryptoError, const char*> names[] = {
        {SignalCryptoError::InvalidRecipient, "InvalidRecipient"},
        {SignalCryptoError::PayloadTooLarge, "PayloadTooLarge"},
        {SignalCryptoError::UnsupportedVersion, "UnsupportedVersion"},
        {SignalCryptoError::WeakSharedSecret, "WeakSharedSecret"},
        {SignalCryptoError::KeyDerivation, "KeyDerivation"},
        {SignalCryptoError::AuthenticationFailed, "AuthenticationFailed"},
    };
    for (const auto& [error, name] : names) EXPECT_EQ(error_name(error), name);
}

}  // namespace
}  // namespace kestrion::signal_crypto
