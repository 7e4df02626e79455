/*
 * Decides whether 32 bytes are a valid compressed point by computing its x from its y, without
 * returning either coordinate. The curve constants are worked out anew in a Field for each call,
 * with all arithmetic modulo p. Bytes that encode no point give false, while a failing big-number
 * call throws.
 */
#include "api/ed25519_point.hpp"

#include <array>
#include <memory>

#include <openssl/bn.h>

#include "protocol/core/error.hpp"

namespace kestrion::api {
namespace {

// Public keys are not secret, so OpenSSL's general big-number arithmetic serves; speed is no concern.
struct BnFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, BnFree>;

Bn make_bn() {
    Bn n(BN_new());
    if (!n) throw Error("out of memory");
    return n;
}

Bn from_word(BN_ULONG word) {
    Bn n = make_bn();
    BN_set_word(n.get(), word);
    return n;
}

void check(int result) {
    if (result != 1) throw Error("big-number arithmetic failed");
}

struct Field {
    BnCtx ctx{BN_CTX_new()};
    Bn p = make_bn();
    Bn d = make_bn();
    Bn sqrt_minus_one = make_bn();

    Field() {
        if (!ctx) throw Error("out of memory");
        // p = 2^255 - 19
        check(BN_set_bit(p.get(), 255));
        check(BN_sub_word(p.get(), 19));
        // d = -121665 / 121666
        Bn denominator = from_word(121666);
        // d holds three values in turn: the inverse of 121666, that inverse times 121665, and
        // finally its negative as p - d.
        if (!BN_mod_inverse(d.get(), denominator.get(), p.get(), ctx.get())) throw Error("big-number arithmetic failed");
        Bn numerator = from_word(121665);
        check(BN_mod_mul(d.get(), d.get(), numerator.get(), p.get(), ctx.get()));
        check(BN_mod_sub(d.get(), p.get(), d.get(), p.get(), ctx.get()));
        // 2^((p-1)/4)
        Bn exponent = make_bn();
        check(BN_copy(exponent.get(), p.get()) ? 1 : 0);
        check(BN_sub_word(exponent.get(), 1));
        check(BN_rshift(exponent.get(), exponent.get(), 2));
        Bn two = from_word(2);
        // p leaves remainder 5 when divided by 8, so 2 has no square root modulo p and 2^((p-1)/2)
        // is -1. Half that exponent therefore gives a square root of -1.
        check(BN_mod_exp(sqrt_minus_one.get(), two.get(), exponent.get(), p.get(), ctx.get()));
    }

    Bn mul(const BIGNUM* a, const BIGNUM* b) {
        Bn r = make_bn();
        check(BN_mod_mul(r.get(), a, b, p.get(), ctx.get()));
        return r;
    }
};

}  // namespace

bool is_ed25519_point_encoding(std::span<const std::uint8_t, 32> encoding) {
    std::array<std::uint8_t, 32> y_bytes;
    std::copy(encoding.begin(), encoding.end(), y_bytes.begin());
    const bool x_sign = (y_bytes[31] & 0x80) != 0;
    // The top bit of the last byte carries the sign of x. It has to be cleared before the other
    // 255 bits are read as y, little-endian.
    y_bytes[31] &= 0x7f;

    Field field;
    const BIGNUM* p = field.p.get();
    Bn y(BN_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), nullptr));
    if (!y) throw Error("out of memory");
    // Only the reduced form of y is accepted: p itself would otherwise pass as a second encoding
    // of y = 0.
    if (BN_cmp(y.get(), p) >= 0) return false;

    // u = y^2 - 1, v = d y^2 + 1
    Bn y2 = field.mul(y.get(), y.get());
    Bn one = from_word(1);
    Bn u = make_bn();
    check(BN_mod_sub(u.get(), y2.get(), one.get(), p, field.ctx.get()));
    Bn v = field.mul(field.d.get(), y2.get());
    check(BN_mod_add(v.get(), v.get(), one.get(), p, field.ctx.get()));

    // x = u v^3 (u v^7)^((p-5)/8)
    Bn v3 = field.mul(field.mul(v.get(), v.get()).get(), v.get());
    Bn v7 = field.mul(field.mul(v3.get(), v3.get()).get(), v.get());
    Bn exponent = make_bn();
    check(BN_copy(exponent.get(), p) ? 1 : 0);
    check(BN_sub_word(exponent.get(), 5));
    // p - 5 is a multiple of 8, so the shift divides without a remainder.
    check(BN_rshift(exponent.get(), exponent.get(), 3));
    Bn power = make_bn();
    check(BN_mod_exp(power.get(), field.mul(u.get(), v7.get()).get(), exponent.get(), p, field.ctx.get()));
    Bn x = field.mul(field.mul(u.get(), v3.get()).get(), power.get());

    // v x^2 must be u or -u; in the second case x is multiplied by sqrt(-1).
    Bn vx2 = field.mul(v.get(), field.mul(x.get(), x.get()).get());
    Bn minus_u = make_bn();
    check(BN_mod_sub(minus_u.get(), p, u.get(), p, field.ctx.get()));
    if (BN_cmp(vx2.get(), u.get()) != 0) {
        // Neither u nor -u means that u/v has no square root, so no x belongs to this y.
        if (BN_cmp(vx2.get(), minus_u.get()) != 0) return false;
        x = field.mul(x.get(), field.sqrt_minus_one.get());
    }
    // x = 0 has no negative: the sign bit must then be clear.
    if (BN_is_zero(x.get()) && x_sign) return false;
    // For any other x the sign bit can be met either way: p is odd, so one of x and p - x is even
    // and the other odd.
    return true;
}

}  // namespace kestrion::api
