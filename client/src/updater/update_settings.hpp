#pragma once
// Where updates come from and what may be installed: fixed when the executable is built, but for the
// manifest's URL, which the environment may name (KESTRION_RELEASE_MANIFEST_URL). Tests pass their own
// values to the operations that take settings.

#include <filesystem>
#include <string>

namespace kestrion::updater {

struct UpdateSettings {
    std::string manifest_url;
    // The publisher's Ed25519 public key as padded standard base64 (44 characters). Empty in a build
    // made without one: such a build checks and installs nothing.
    std::string public_key;
    // The build target whose packages may replace this executable.
    std::string accepted_target;
    // The version releases are compared with.
    std::string running_version;
    // The executable to stage beside and replace; empty means the running one.
    std::filesystem::path executable;
};

UpdateSettings build_update_settings();

}  // namespace kestrion::updater
