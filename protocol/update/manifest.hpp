#pragma once
// The release manifest: which version, for which build target, where its package lies, and the
// package's exact length and SHA-256 digest. The publisher signs a canonical byte form of these five
// values; the client only reads and verifies manifests, it never writes or signs one.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/core/bytes.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::update {

using Sha256Digest = std::array<std::uint8_t, 32>;

struct Manifest {
    std::string version;   // "1.2.3" or "v1.2.3"
    std::string target;    // build target of the package
    std::string url;       // https location of the package
    std::uint64_t size = 0;
    Sha256Digest sha256{};

    // The bytes the publisher signed, or nothing when a field breaks a rule of the signed form (the
    // rule is not named: a refused manifest is refused whatever the reason).
    std::optional<Bytes> signing_bytes() const;
};

constexpr auto json_record(const Manifest*) {
    return json::record("Manifest", json::field("version", &Manifest::version),
                        json::field("target", &Manifest::target), json::field("url", &Manifest::url),
                        json::field("size", &Manifest::size), json::field("sha256", &Manifest::sha256));
}

}  // namespace kestrion::update
