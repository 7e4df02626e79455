/*
 * Wraps the BLAKE3 C library in a move-only hasher: construct it plain or keyed, call update any
 * number of times, then finalize. The one-shot functions run that same sequence on a local hasher.
 */
#include "protocol/core/blake3.hpp"

#include <blake3.h>
#include <sodium.h>

namespace kestrion {

struct Blake3Hasher::State {
    blake3_hasher hasher;
    // The state holds the key in keyed mode and data derived from the input, so it is zeroed
    // before its memory is freed.
    ~State() { sodium_memzero(&hasher, sizeof hasher); }
};

Blake3Hasher::Blake3Hasher() : state_(std::make_unique<State>()) { blake3_hasher_init(&state_->hasher); }

Blake3Hasher::Blake3Hasher(std::span<const std::uint8_t, 32> key) : state_(std::make_unique<State>()) {
    blake3_hasher_init_keyed(&state_->hasher, key.data());
}

// Defined here because unique_ptr needs the complete State to delete it. A moved-from hasher has a
// null state_ and may only be assigned to or destroyed.
Blake3Hasher::Blake3Hasher(Blake3Hasher&&) noexcept = default;
Blake3Hasher& Blake3Hasher::operator=(Blake3Hasher&&) noexcept = default;
Blake3Hasher::~Blake3Hasher() = default;

void Blake3Hasher::update(ByteView bytes) { blake3_hasher_update(&state_->hasher, bytes.data(), bytes.size()); }

Blake3Digest Blake3Hasher::finalize() const {
    Blake3Digest digest;
    blake3_hasher_finalize(&state_->hasher, digest.data(), digest.size());
    return digest;
}

Blake3Digest blake3_hash(ByteView bytes) {
    Blake3Hasher hasher;
    hasher.update(bytes);
    return hasher.finalize();
}

Blake3Digest blake3_keyed_hash(std::span<const std::uint8_t, 32> key, ByteView bytes) {
    Blake3Hasher hasher(key);
    hasher.update(bytes);
    return hasher.finalize();
}

}  // namespace kestrion
