#include "protocol/core/x25519_map.hpp"

#include <sodium.h>

#include "protocol/core/sodium_init.hpp"

namespace kestrion {
namespace {

// Arithmetic modulo p = 2^255 - 19 in five 51-bit limbs. Only public values pass through it (the public
// key map), so it need not be constant time.
__extension__ typedef unsigned __int128 Wide;
using Limb = std::uint64_t;
struct FieldElement {
    Limb limb[5];
};

constexpr Limb limb_mask = (Limb{1} << 51) - 1;

FieldElement field_from_bytes(const std::uint8_t* bytes) {
    auto load64 = [&](int offset) {
        Limb value = 0;
        for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[offset + i];
        return value;
    };
    // The top bit (the Edwards sign of x) is not part of y.
    const Limb w0 = load64(0), w1 = load64(8), w2 = load64(16), w3 = load64(24) & ~(Limb{1} << 63);
    return {{w0 & limb_mask, ((w0 >> 51) | (w1 << 13)) & limb_mask, ((w1 >> 38) | (w2 << 26)) & limb_mask,
             ((w2 >> 25) | (w3 << 39)) & limb_mask, (w3 >> 12) & limb_mask}};
}

FieldElement field_carry(FieldElement a) {
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 4; ++i) {
            a.limb[i + 1] += a.limb[i] >> 51;
            a.limb[i] &= limb_mask;
        }
        a.limb[0] += 19 * (a.limb[4] >> 51);
        a.limb[4] &= limb_mask;
    }
    return a;
}

FieldElement field_add(const FieldElement& a, const FieldElement& b) {
    FieldElement sum;
    for (int i = 0; i < 5; ++i) sum.limb[i] = a.limb[i] + b.limb[i];
    return field_carry(sum);
}

// a - b computed as a + 2p - b, so no limb goes below zero for carried inputs.
FieldElement field_sub(const FieldElement& a, const FieldElement& b) {
    constexpr Limb two_p_low = 2 * (limb_mask - 18), two_p_high = 2 * limb_mask;
    FieldElement difference;
    difference.limb[0] = a.limb[0] + two_p_low - b.limb[0];
    for (int i = 1; i < 5; ++i) difference.limb[i] = a.limb[i] + two_p_high - b.limb[i];
    return field_carry(difference);
}

FieldElement field_mul(const FieldElement& a, const FieldElement& b) {
    Wide product[5] = {};
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            // 2^255 = 19 mod p: limbs past the fifth fold back multiplied by 19.
            const Wide term = static_cast<Wide>(a.limb[i]) * b.limb[j];
            if (i + j < 5) {
                product[i + j] += term;
            } else {
                product[i + j - 5] += term * 19;
            }
        }
    }
    FieldElement result;
    Wide carry = 0;
    for (int i = 0; i < 5; ++i) {
        product[i] += carry;
        result.limb[i] = static_cast<Limb>(product[i]) & limb_mask;
        carry = product[i] >> 51;
    }
    // The last carry can pass 2^60; times 19 it needs the wide type before it folds into limb 0.
    const Wide folded = static_cast<Wide>(result.limb[0]) + carry * 19;
    result.limb[0] = static_cast<Limb>(folded) & limb_mask;
    result.limb[1] += static_cast<Limb>(folded >> 51);
    return field_carry(result);
}

FieldElement field_square_times(FieldElement a, int times) {
    for (int i = 0; i < times; ++i) a = field_mul(a, a);
    return a;
}

// a^(p-2) = 1/a by Fermat (zero stays zero), with the usual addition chain for p - 2 = 2^255 - 21:
// 254 squarings and 11 multiplications instead of one multiplication per set bit.
FieldElement field_invert(const FieldElement& a) {
    const FieldElement a2 = field_mul(a, a);
    const FieldElement a9 = field_mul(field_square_times(a2, 2), a);
    const FieldElement a11 = field_mul(a9, a2);
    const FieldElement e5 = field_mul(field_mul(a11, a11), a9);          // a^(2^5 - 1)
    const FieldElement e10 = field_mul(field_square_times(e5, 5), e5);   // a^(2^10 - 1)
    const FieldElement e20 = field_mul(field_square_times(e10, 10), e10);
    const FieldElement e40 = field_mul(field_square_times(e20, 20), e20);
    const FieldElement e50 = field_mul(field_square_times(e40, 10), e10);
    const FieldElement e100 = field_mul(field_square_times(e50, 50), e50);
    const FieldElement e200 = field_mul(field_square_times(e100, 100), e100);
    const FieldElement e250 = field_mul(field_square_times(e200, 50), e50);
    return field_mul(field_square_times(e250, 5), a11);                 // a^(2^255 - 32 + 11)
}

void field_to_bytes(FieldElement a, std::uint8_t* out) {
    // After the carry the value lies below 2p, so subtracting p at most once gives the canonical form:
    // q is 1 exactly when a + 19 reaches 2^255, that is when a >= p.
    a = field_carry(a);
    Limb q = (a.limb[0] + 19) >> 51;
    for (int i = 1; i < 5; ++i) q = (a.limb[i] + q) >> 51;
    a.limb[0] += 19 * q;
    for (int i = 0; i < 4; ++i) {
        a.limb[i + 1] += a.limb[i] >> 51;
        a.limb[i] &= limb_mask;
    }
    a.limb[4] &= limb_mask;
    const Limb w0 = a.limb[0] | (a.limb[1] << 51), w1 = (a.limb[1] >> 13) | (a.limb[2] << 38),
               w2 = (a.limb[2] >> 26) | (a.limb[3] << 25), w3 = (a.limb[3] >> 39) | (a.limb[4] << 12);
    const Limb words[4] = {w0, w1, w2, w3};
    for (int word = 0; word < 4; ++word) {
        for (int i = 0; i < 8; ++i) out[word * 8 + i] = static_cast<std::uint8_t>(words[word] >> (8 * i));
    }
}

}  // namespace

X25519PublicKey x25519_public_from_ed25519(const PublicKey& ed25519_public) {
    const FieldElement one{{1, 0, 0, 0, 0}};
    const FieldElement y = field_from_bytes(ed25519_public.data());
    const FieldElement u = field_mul(field_add(one, y), field_invert(field_sub(one, y)));
    X25519PublicKey out;
    field_to_bytes(u, out.data());
    return out;
}

X25519Secret x25519_secret_from_ed25519_seed(std::span<const std::uint8_t, 32> seed) {
    ensure_sodium();
    SecretArray<crypto_hash_sha512_BYTES> digest;
    crypto_hash_sha512(digest.data(), seed.data(), seed.size());
    X25519Secret secret(std::span<const std::uint8_t, x25519_key_length>(digest.data(), x25519_key_length));
    secret.data()[0] &= 0xf8;
    secret.data()[31] = static_cast<std::uint8_t>((secret.data()[31] & 0x3f) | 0x40);
    return secret;
}

X25519Secret x25519_generate_secret() {
    ensure_sodium();
    X25519Secret secret;
    randombytes_buf(secret.data(), secret.size());
    return secret;
}

X25519PublicKey x25519_public_from_secret(const X25519Secret& secret) {
    ensure_sodium();
    X25519PublicKey out;
    crypto_scalarmult_base(out.data(), secret.data());
    return out;
}

X25519Secret x25519_shared_secret(const X25519Secret& secret, const X25519PublicKey& peer) {
    ensure_sodium();
    X25519Secret shared;
    if (crypto_scalarmult(shared.data(), secret.data(), peer.data()) != 0) shared.wipe();
    return shared;
}

bool x25519_is_zero(std::span<const std::uint8_t, x25519_key_length> key) {
    return sodium_is_zero(key.data(), key.size()) == 1;
}

}  // namespace kestrion
