#pragma once
// BLAKE3 hash and keyed hash (32-byte output), on the reference implementation with its SIMD paths.

#include <array>
#include <cstdint>
#include <memory>

#include "protocol/core/bytes.hpp"

namespace kestrion {

using Blake3Digest = std::array<std::uint8_t, 32>;

class Blake3Hasher {
public:
    Blake3Hasher();
    explicit Blake3Hasher(std::span<const std::uint8_t, 32> key);
    Blake3Hasher(Blake3Hasher&&) noexcept;
    Blake3Hasher& operator=(Blake3Hasher&&) noexcept;
    ~Blake3Hasher();

    void update(ByteView bytes);
    Blake3Digest finalize() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

Blake3Digest blake3_hash(ByteView bytes);
Blake3Digest blake3_keyed_hash(std::span<const std::uint8_t, 32> key, ByteView bytes);

}  // namespace kestrion
