#pragma once
// The document published at the release-manifest location: the manifest and, beside it, the
// publisher's Ed25519 signature over its signed bytes as padded standard base64 (88 characters).

#include <string>

#include "protocol/json/record.hpp"
#include "protocol/update/manifest.hpp"

namespace kestrion::updater {

struct SignedManifest {
    update::Manifest manifest;
    std::string signature;
};

constexpr auto json_record(const SignedManifest*) {
    return json::record("SignedManifest", json::field("manifest", &SignedManifest::manifest),
                        json::field("signature", &SignedManifest::signature));
}

}  // namespace kestrion::updater
