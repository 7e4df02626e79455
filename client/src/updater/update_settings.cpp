#include "updater/update_settings.hpp"

#include <cstdlib>
#include <string_view>

#include "build_settings.hpp"

namespace kestrion::updater {
namespace {

// The Linux build of the client; the Windows build accepts "x86_64-pc-windows-gnu". A package for any
// other target is never installed over this executable.
constexpr std::string_view this_build_target = "x86_64-unknown-linux-gnu";

// Names another release-manifest URL than the build's, as KESTRION_URL names another server: the tests,
// the benchmarks and scripts/try point it at a loopback address of their own. The manifest must still
// be signed with the build's release key.
constexpr const char* manifest_url_variable = "KESTRION_RELEASE_MANIFEST_URL";

std::string manifest_url() {
    const char* named = std::getenv(manifest_url_variable);
    if (named != nullptr && *named != '\0') return named;
    return std::string(build::release_manifest_url);
}

}  // namespace

UpdateSettings build_update_settings() {
    return UpdateSettings{
        .manifest_url = manifest_url(),
        .public_key = std::string(build::update_public_key),
        .accepted_target = std::string(this_build_target),
        .running_version = std::string(build::version),
        .executable = {},
    };
}

}  // namespace kestrion::updater
