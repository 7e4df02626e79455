// Where the update check goes: the build's manifest URL, unless the environment names another (the
// tests point it at loopback), and then nothing else of the build's settings changes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "build_settings.hpp"
#include "updater/update_settings.hpp"

namespace kestrion::updater::test {
namespace {

constexpr const char* manifest_variable = "KESTRION_RELEASE_MANIFEST_URL";

TEST(UpdateSettings, TheEnvironmentMayNameTheManifestAndNothingElse) {
    struct Case {
        const char* name;
        const char* value;   // null: unset
        std::string expected;
    };
    const Case cases[] = {
        {"unset", nullptr, std::string(build::release_manifest_url)},
        {"empty", "", std::string(build::release_manifest_url)},
        {"named", "http://127.0.0.1:9/update-manifest.json", "http://127.0.0.1:9/update-manifest.json"},
    };
    const char* inherited = std::getenv(manifest_variable);
    const std::string kept = inherited ? inherited : "";
    for (const auto& c : cases) {
        if (c.value) {
            ::setenv(manifest_variable, c.value, 1);
        } else {
            ::unsetenv(manifest_variable);
        }
        const UpdateSettings settings = build_update_settings();
        EXPECT_EQ(settings.manifest_url, c.expected) << c.name;
        EXPECT_EQ(settings.public_key, build::update_public_key) << c.name;
        EXPECT_EQ(settings.running_version, build::version) << c.name;
    }
    if (inherited) {
        ::setenv(manifest_variable, kept.c_str(), 1);
    } else {
        ::unsetenv(manifest_variable);
    }
}

}  // namespace
}  // namespace kestrion::updater::test
