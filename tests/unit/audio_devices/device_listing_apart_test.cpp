// The device listing in a process of its own: whatever that process does (answers, aborts inside a
// sound library, hangs, leaves a child holding its output), the desktop gets a list or a reason, in
// time. Stand-in listing programs are small shell scripts; one case runs the real executable with ALSA
// configured without devices, where PortAudio's ALSA host aborts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/device_listing_apart.hpp"
#include "platform/child_process.hpp"
#include "protocol/core/error.hpp"
#include "support/kestrion_run.hpp"
#include "support/temp_home.hpp"

namespace kestrion::audio::test {
namespace {

using std::chrono::milliseconds;

// Only ends a hung case; a listing that answers takes milliseconds.
constexpr milliseconds listing_test_limit{60'000};
constexpr milliseconds hung_listing_limit{300};

class ListingPrograms : public ::testing::Test {
protected:
    // A listing program: `body` run by the shell, which gets the switch as its first argument.
    std::string program(const std::string& name, const std::string& body) {
        const auto path = folder_.path() / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }

    std::string failure_of(const std::string& executable, milliseconds limit = listing_test_limit) {
        try {
            devices_listed_apart(executable, limit);
        } catch (const Error& error) {
            return error.what();
        }
        return "(a list)";
    }

private:
    testing::TempDirectory folder_;
};

TEST_F(ListingPrograms, TheAnswerIsTheLastJsonLineWhateverTheLibrariesSaidBeforeIt) {
    const auto listing = program("answers", R"(test "$1" = --kestrion-list-audio-devices || exit 3
echo "ALSA lib pcm.c: some warning" >&2
echo '{"inputs":["Mic A","Mic B"],"outputs":["Speaker"]}')");
    const AudioDevices found = devices_listed_apart(listing, listing_test_limit);
    EXPECT_EQ(found.inputs, (std::vector<std::string>{"Mic A", "Mic B"}));
    EXPECT_EQ(found.outputs, std::vector<std::string>{"Speaker"});
}

TEST_F(ListingPrograms, AFailureComesBackWithItsReason) {
    struct Case {
        const char* name;
        const char* body;
        const char* reason;
    };
    const Case cases[] = {
        {"error_answer", R"(echo '{"error":"no audio host"}'; exit 1)", "no audio host"},
        {"aborted", "echo 'listing.c:12: list: Assertion `index < count'\"'\"' failed.' >&2; kill -ABRT $$",
         "the sound library ended the device listing (signal: 6 (SIGABRT)): listing.c:12: list: Assertion "
         "`index < count' failed."},
        {"silent_exit", "exit 4", "the device listing gave no answer (exit code: 4)"},
        {"half_an_answer", R"(printf '{"inputs":["Mic'; exit 0)",
         R"(the device listing gave no answer (exit code: 0): {"inputs":["Mic)"},
        {"wrong_shape", R"(echo '{"inputs":"Mic","outputs":[]}')",
         R"(the device listing gave no answer (exit code: 0): {"inputs":"Mic","outputs":[]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure_of(program(c.name, c.body)), c.reason) << c.name;
}

// A listing that never answers is killed at the limit, and one whose output a process it started keeps
// open (a sound server it spawned) is read only until it ends itself.
TEST_F(ListingPrograms, NeitherAHungListingNorItsHeldOutputHoldsTheCaller) {
    EXPECT_EQ(failure_of(program("hung", "exec sleep 600"), hung_listing_limit),
              "the sound system did not answer within 300 ms");
    const auto started = std::chrono::steady_clock::now();
    const auto left_behind = program("left_behind", R"((sleep 600 &) ; echo '{"inputs":[],"outputs":["Out"]}')");
    EXPECT_EQ(devices_listed_apart(left_behind, listing_test_limit).outputs, std::vector<std::string>{"Out"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, listing_test_limit / 2);
}

TEST_F(ListingPrograms, AnAlsaConfigurationWithoutDevicesCostsTheListingOnly) {
    const auto empty_configuration = program("empty.conf", "");
    const auto listing = program("kestrion", "ALSA_CONFIG_PATH='" + empty_configuration + "' exec '" +
                                                 testing::kestrion_binary() + "' \"$@\"");
    const std::string reason = failure_of(listing);
    EXPECT_TRUE(reason.starts_with("the sound library ended the device listing (signal: 6 (SIGABRT))")) << reason;
    EXPECT_NE(reason.find("Assertion"), std::string::npos) << reason;
}

}  // namespace
}  // namespace kestrion::audio::test
