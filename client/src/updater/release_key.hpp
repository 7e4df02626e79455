#pragma once
// The publisher's verification key of the build, from its padded standard base64 text.

#include <string_view>

#include "protocol/update/verify.hpp"

namespace kestrion::updater {

// Throws "this build has no release verification key..." for an empty text, the decoder's error for
// text that is not strict padded base64, "invalid release public key" for a length other than 32
// bytes, and an error for 32 bytes that encode no Ed25519 point.
update::PublisherKey decode_release_key(std::string_view text);

}  // namespace kestrion::updater
