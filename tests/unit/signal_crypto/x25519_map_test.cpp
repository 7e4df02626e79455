// The Ed25519-to-X25519 maps against plain-integer arithmetic in Python and against libsodium's own
// conversion, including the small-order points that libsodium refuses.
#include <gtest/gtest.h>

#include <sodium.h>

#include "protocol/core/sodium_init.hpp"
#include "protocol/core/x25519_map.hpp"
#include "signal_peer.hpp"

namespace kestrion {
namespace {

using test::ask_signal_peer;
using test::from_hex;
using test::to_hex;

PublicKey key_from_hex(std::string_view text) {
    const Bytes bytes = from_hex(text);
    PublicKey key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

std::array<std::uint8_t, 32> numbered_seed(int number) {
    std::array<std::uint8_t, 32> seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(number * 37 + i * 11);
    return seed;
}

// Edwards points of small order, with the order; the order-4 and order-8 points are listed with both
// signs of x. These are the torsion points of the curve (L times a point whose order has all of them).
struct SmallOrderPoint {
    const char* encoding;
    int order;
};
const SmallOrderPoint small_order_points[] = {
    {"0100000000000000000000000000000000000000000000000000000000000000", 1},
    {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", 2},
    {"0000000000000000000000000000000000000000000000000000000000000000", 4},
    {"0000000000000000000000000000000000000000000000000000000000000080", 4},
    {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", 8},
    {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa", 8},
    {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", 8},
    {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85", 8},
};

// Encodings whose y is at or above p, and arbitrary bytes: the map is pure arithmetic on y, so it must
// agree with the reference for any 32 bytes.
const char* odd_encodings[] = {
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p + 1
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",  // y = 2^255 - 1
    "0200000000000000000000000000000000000000000000000000000000000000",  // 1 - y = -1
    "13000000000000000000000000000000000000000000000000000000000000c0",
    "00000000000000000000000000000000000000000000000000000000000008ff",
};

TEST(X25519Map, PublicMapMatchesReferenceArithmetic) {
    std::vector<PublicKey> keys;
    for (int i = 0; i < 24; ++i) keys.push_back(SigningKey::from_seed(numbered_seed(i)).public_key());
    for (const auto& point : small_order_points) keys.push_back(key_from_hex(point.encoding));
    for (const char* encoding : odd_encodings) keys.push_back(key_from_hex(encoding));

    std::vector<nlohmann::json> requests;
    for (const auto& key : keys) requests.push_back({{"op", "x25519_public"}, {"ed25519_hex", to_hex(key)}});
    const auto replies = ask_signal_peer(requests);
    ASSERT_EQ(replies.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(to_hex(keys[i]));
        EXPECT_EQ(to_hex(x25519_public_from_ed25519(keys[i])), replies[i]["x25519_hex"]);
    }
}

TEST(X25519Map, HonestKeysMatchLibsodiumConversion) {
    ensure_sodium();
    for (int i = 0; i < 16; ++i) {
        const auto identity = SigningKey::from_seed(numbered_seed(100 + i));
        X25519PublicKey expected_public;
        ASSERT_EQ(crypto_sign_ed25519_pk_to_curve25519(expected_public.data(), identity.public_key().data()), 0);
        EXPECT_EQ(x25519_public_from_ed25519(identity.public_key()), expected_public);

        std::array<std::uint8_t, 32> expected_secret;
        crypto_sign_ed25519_sk_to_curve25519(expected_secret.data(), identity.expanded_secret().data());
        const auto secret = x25519_secret_from_ed25519_seed(identity.seed().span());
        EXPECT_EQ(to_hex(secret.span()), to_hex(expected_secret));
        // The secret and the mapped public key belong together.
        EXPECT_EQ(x25519_public_from_secret(secret), expected_public);
    }
}

TEST(X25519Map, SecretMapMatchesReference) {
    std::vector<nlohmann::json> requests;
    for (int i = 0; i < 8; ++i) requests.push_back({{"op", "x25519_secret"}, {"seed_hex", to_hex(numbered_seed(i))}});
    const auto replies = ask_signal_peer(requests);
    ASSERT_EQ(replies.size(), requests.size());
    for (int i = 0; i < 8; ++i) {
        const auto seed = numbered_seed(i);
        EXPECT_EQ(to_hex(x25519_secret_from_ed25519_seed(seed).span()), replies[i]["x25519_hex"]);
    }
}

// Neutral and order 2 map to u = 0; every other small-order point maps to a u whose shared secret is
// all zeros, which x25519_shared_secret reports as zero rather than failing.
TEST(X25519Map, SmallOrderPoints) {
    const auto secret = x25519_generate_secret();
    for (const auto& point : small_order_points) {
        SCOPED_TRACE(point.encoding);
        const auto mapped = x25519_public_from_ed25519(key_from_hex(point.encoding));
        EXPECT_EQ(x25519_is_zero(mapped), point.order <= 2);
        EXPECT_TRUE(x25519_is_zero(x25519_shared_secret(secret, mapped).span()));
    }
}

TEST(X25519Map, AgreementIsSymmetric) {
    const auto alice = x25519_generate_secret(), bob = x25519_generate_secret();
    const auto at_alice = x25519_shared_secret(alice, x25519_public_from_secret(bob));
    const auto at_bob = x25519_shared_secret(bob, x25519_public_from_secret(alice));
    EXPECT_EQ(to_hex(at_alice.span()), to_hex(at_bob.span()));
    EXPECT_FALSE(x25519_is_zero(at_alice.span()));
}

}  // namespace
}  // namespace kestrion
