/*
 * Turns the configured key text into a fixed-size key, throwing at the first check that fails: no
 * text, bad base64, wrong length, or bytes that are no curve point.
 */
#include "updater/release_key.hpp"

#include <algorithm>

#include "api/ed25519_point.hpp"
#include "protocol/core/base64.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::updater {

update::PublisherKey decode_release_key(std::string_view text) {
    if (text.empty()) {
        throw Error("this build has no release verification key, so it cannot check for or install updates");
    }
    const Bytes decoded = base64_decode(text);
    update::PublisherKey key{};
    // std::copy checks no bounds, so the length must match first.
    if (decoded.size() != key.size()) throw Error("invalid release public key");
    std::copy(decoded.begin(), decoded.end(), key.begin());
    if (!api::is_ed25519_point_encoding(key)) throw Error("release public key is not an Ed25519 curve point");
    return key;
}

}  // namespace kestrion::updater
