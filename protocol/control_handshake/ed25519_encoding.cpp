#include "protocol/control_handshake/ed25519_encoding.hpp"

#include <array>

namespace kestrion::control_handshake {
namespace {

// Arithmetic modulo p = 2^255 - 19 on fully reduced 256-bit values, four 64-bit limbs, least significant
// first. Only public keys pass through it, so it need not be constant time.
__extension__ typedef unsigned __int128 Wide;
using Element = std::array<std::uint64_t, 4>;

constexpr Element prime{0xFFFFFFFFFFFFFFEDull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull};
constexpr Element prime_minus_two{0xFFFFFFFFFFFFFFEBull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull,
                                  0x7FFFFFFFFFFFFFFFull};
constexpr Element half_prime_minus_one{0xFFFFFFFFFFFFFFF6ull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull,
                                       0x3FFFFFFFFFFFFFFFull};
// The curve constant d = -121665 / 121666.
constexpr Element curve_d{0x75EB4DCA135978A3ull, 0x00700A4D4141D8ABull, 0x8CC740797779E898ull,
                          0x52036CEE2B6FFE73ull};
constexpr Element one{1, 0, 0, 0};

bool at_least(const Element& a, const Element& b) {
    for (int i = 3; i >= 0; --i) {
        if (a[i] != b[i]) return a[i] > b[i];
    }
    return true;
}

// a - b for a >= b.
Element minus(const Element& a, const Element& b) {
    Element out{};
    std::uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const Wide difference = Wide(a[i]) - b[i] - borrow;
        out[i] = static_cast<std::uint64_t>(difference);
        borrow = (difference >> 64) != 0 ? 1 : 0;
    }
    return out;
}

Element reduce(Element a) {
    while (at_least(a, prime)) a = minus(a, prime);
    return a;
}

Element add(const Element& a, const Element& b) {
    Element out{};
    Wide carry = 0;
    for (int i = 0; i < 4; ++i) {
        carry += Wide(a[i]) + b[i];
        out[i] = static_cast<std::uint64_t>(carry);
        carry >>= 64;
    }
    return reduce(out);  // a + b < 2p < 2^256, so no carry is left
}

Element subtract(const Element& a, const Element& b) {
    return at_least(a, b) ? minus(a, b) : add(a, minus(prime, b));
}

Element multiply(const Element& a, const Element& b) {
    std::array<std::uint64_t, 8> product{};
    for (int i = 0; i < 4; ++i) {
        Wide carry = 0;
        for (int j = 0; j < 4; ++j) {
            carry += Wide(a[i]) * b[j] + product[i + j];
            product[i + j] = static_cast<std::uint64_t>(carry);
            carry >>= 64;
        }
        product[i + 4] = static_cast<std::uint64_t>(carry);
    }
    // 2^256 = 38 (mod p): fold the high half into the low one, then the small overflow once more.
    Element out{};
    Wide carry = 0;
    for (int i = 0; i < 4; ++i) {
        carry += Wide(product[i]) + Wide(product[i + 4]) * 38;
        out[i] = static_cast<std::uint64_t>(carry);
        carry >>= 64;
    }
    while (carry != 0) {
        Wide fold = carry * 38;
        carry = 0;
        for (int i = 0; i < 4; ++i) {
            fold += out[i];
            out[i] = static_cast<std::uint64_t>(fold);
            fold >>= 64;
        }
        carry = fold;
    }
    return reduce(out);
}

Element power(const Element& base, const Element& exponent) {
    Element result = one;
    for (int bit = 255; bit >= 0; --bit) {
        result = multiply(result, result);
        if ((exponent[static_cast<std::size_t>(bit / 64)] >> (bit % 64)) & 1) result = multiply(result, base);
    }
    return result;
}

}  // namespace

bool is_ed25519_point_encoding(std::span<const std::uint8_t, 32> encoding) {
    Element y{};
    for (std::size_t i = 0; i < 32; ++i) y[i / 8] |= std::uint64_t{encoding[i]} << (8 * (i % 8));
    const bool x_is_odd = (y[3] >> 63) != 0;
    y[3] &= ~(std::uint64_t{1} << 63);
    if (at_least(y, prime)) return false;

    // x^2 = (y^2 - 1) / (d y^2 + 1); the denominator is never zero because d is not a square.
    const Element y_squared = multiply(y, y);
    const Element denominator = add(multiply(curve_d, y_squared), one);
    const Element x_squared = multiply(subtract(y_squared, one), power(denominator, prime_minus_two));
    if (x_squared == Element{}) return !x_is_odd;  // x = 0 has no odd form
    return power(x_squared, half_prime_minus_one) == one;  // Euler's criterion
}

}  // namespace kestrion::control_handshake
