#include "updater/update_settings.hpp"

#include <string_view>

#include "build_settings.hpp"

namespace kestrion::updater {
namespace {

// The Linux build of the client; the Windows build accepts "x86_64-pc-windows-gnu". A package for any
// other target is never installed over this executable.
constexpr std::string_view this_build_target = "x86_64-unknown-linux-gnu";

}  // namespace

UpdateSettings build_update_settings() {
    return UpdateSettings{
        .manifest_url = std::string(build::release_manifest_url),
        .public_key = std::string(build::update_public_key),
        .accepted_target = std::string(this_build_target),
        .running_version = std::string(build::version),
        .executable = {},
    };
}

}  // namespace kestrion::updater
