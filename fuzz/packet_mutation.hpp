#pragma once
// The two inputs every sealed-packet target feeds its opener: the fuzz input as a whole datagram, and
// the fuzz input XORed over a genuine packet (near misses a fuzzer would rarely build on its own).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "protocol/core/bytes.hpp"

namespace kestrion::fuzz {

// The first input byte chooses; the rest is the datagram or the XOR mask. A mask longer than the
// genuine packet extends it with the extra bytes, so lengths vary too.
inline Bytes datagram_from(const std::uint8_t* data, std::size_t size, const Bytes& genuine) {
    if (size == 0) {
        return {};
    }
    const ByteView rest(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        return Bytes(rest.begin(), rest.end());
    }
    Bytes mutated = genuine;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (i < mutated.size()) {
            mutated[i] ^= rest[i];
        } else {
            mutated.push_back(rest[i]);
        }
    }
    return mutated;
}

inline bool same_bytes(const Bytes& a, const Bytes& b) { return std::ranges::equal(a, b); }

}  // namespace kestrion::fuzz
