#pragma once
// Verification of a release: the manifest's signature under the publisher's key, then the downloaded
// package against the manifest's length and digest. Pure functions, safe on any thread.

#include <array>
#include <cstdint>

#include "protocol/core/bytes.hpp"
#include "protocol/core/expected.hpp"
#include "protocol/update/manifest.hpp"
#include "protocol/update/verify_error.hpp"

namespace kestrion::update {

using PublisherKey = std::array<std::uint8_t, 32>;

// The signature length is tested first, so a malformed manifest with a signature of the wrong length
// reports InvalidSignature. Verification is RFC 8032's plain check (scalar below the group order, the
// recomputed commitment equal to the signature's by its encoding); it does not add the stricter
// refusal of small-order points.
Expected<void, VerifyError> verify_manifest(const Manifest& manifest, ByteView signature, const PublisherKey& key);

// Only the length and the digest: the caller has verified the manifest before. A package of the wrong
// length is refused without hashing it.
Expected<void, VerifyError> verify_package(const Manifest& manifest, ByteView package);

}  // namespace kestrion::update
