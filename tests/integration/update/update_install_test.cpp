// Installing a release: the download, its verification, the staged file beside the executable and the
// hand-off process it starts.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "release_fixture.hpp"
#include "support/kestrion_run.hpp"
#include "updater/install.hpp"

namespace kestrion::updater::testing {
namespace {

namespace fs = std::filesystem;

// Runs install against a fixture host that serves a package or a faulty reply, then looks at the
// files left beside a fake executable in a temporary folder. The manifest is built straight from
// the good package, so a case goes wrong by changing what the route serves or what the settings
// say. Successful runs also wait for the process that install starts, since it goes on after
// install has returned. The certificate authority is shared by the suite, while host, folder and
// executable are new for each test.
constexpr const char* package_path = "/download/kestrion";
constexpr auto hand_off_time_limit = std::chrono::seconds(20);
constexpr auto poll_interval = std::chrono::milliseconds(20);

// A stand-in package: it records the command line it was started with beside itself.
const std::string recording_package = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.arguments\"\n";

// A file that cannot be opened gives an empty list, so a poll may call this before the file
// exists.
std::vector<std::string> lines_of(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// Waits until `ready` holds, for at most the hand-off's time limit.
template <typename Ready>
bool eventually(Ready ready) {
    // The condition is tried before the clock is looked at, so it runs at least once, and once
    // more after each sleep before giving up. The steady clock keeps a change of the system time
    // from stretching or cutting the wait.
    const auto give_up = std::chrono::steady_clock::now() + hand_off_time_limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(poll_interval);
    }
    return true;
}

class UpdateInstall : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ca_ = new TestCa(); }
    static void TearDownTestSuite() { delete ca_; }

    // Mode 0750 gives others no bits at all, which lets the first test tell copied permissions
    // from default ones.
    UpdateInstall() {
        std::ofstream(executable, std::ios::binary) << "the running build";
        fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }

    TrustedRoots roots{ca_->file("ca.pem")};
    ReleaseHost host{*ca_};
    kestrion::testing::TempDirectory folder{"kestrion-install-"};
    // Both paths are built from the folder, so the folder has to be declared above them: members
    // are initialized in the order of declaration.
    const fs::path executable = folder.path() / "kestrion";
    const fs::path staged = folder.path() / "kestrion.update";

    UpdateSettings settings() const {
        // Any valid key text: install trusts the release that the check verified.
        return {host.url("/m"), "O2onvM62pC1io6jQKm8Nc2UyFXcd4kOmOsBIoYtZ2ik=", "x86_64-unknown-linux-gnu", "0.4.11",
                executable};
    }

    // Size and hash come from the bytes given here and not from the route, so a route serving
    // other bytes contradicts the manifest.
    Available release_of(ByteView package) const {
        update::Manifest manifest;
        manifest.version = "0.5.0";
        manifest.target = "x86_64-unknown-linux-gnu";
        manifest.url = host.url(package_path);
        manifest.size = package.size();
        manifest.sha256 = sha256_of(package);
        return {manifest.version, manifest};
    }

    static TestCa* ca_;
};

TestCa* UpdateInstall::ca_ = nullptr;

TEST_F(UpdateInstall, StagesTheVerifiedPackageAndStartsItAsTheHandOff) {
    const Bytes package = bytes_of(recording_package);
    host.route(package_path, {.body = package});
    run_async(install(settings(), release_of(package)));

    EXPECT_EQ(read_file(staged), package);
    const fs::perms mode = fs::status(staged).permissions();
    EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none);
    EXPECT_NE(mode & fs::perms::group_exec, fs::perms::none);
    EXPECT_EQ(mode & fs::perms::others_all, fs::perms::none) << "the running build's own bits are kept";
    EXPECT_EQ(read_file(executable), bytes_of("the running build"));
    EXPECT_FALSE(fs::exists(folder.path() / "kestrion.update.partial"));

    const fs::path arguments = folder.path() / "kestrion.update.arguments";
    // The shell creates the file before printf fills it, so waiting for mere existence could read
    // it empty. Three lines mean that all the arguments have arrived.
    ASSERT_TRUE(eventually([&] { return lines_of(arguments).size() == 3; }));
    // The last argument is the id of the process that called install, here the test itself.
    EXPECT_EQ(lines_of(arguments),
              (std::vector<std::string>{"--kestrion-apply-update", executable.string(), std::to_string(getpid())}));
}

TEST_F(UpdateInstall, FollowsARedirectToThePackageAndReplacesAnEarlierStagedFile) {
    // The temporary stream closes at the end of the statement, so the old content is on disk
    // before install starts.
    std::ofstream(staged) << "an earlier download";
    const Bytes package = bytes_of(recording_package);
    host.route(package_path, {.status = 302, .headers = {{"Location", "/objects/12345"}}});
    host.route("/objects/12345", {.body = package});
    run_async(install(settings(), release_of(package)));
    EXPECT_EQ(read_file(staged), package);
    // Comparing the whole list also shows the order and that neither path was asked for twice.
    EXPECT_EQ(host.requested_paths(), (std::vector<std::string>{package_path, "/objects/12345"}));
}

struct RejectedCase {
    const char* name;
    Route route;
    std::string expected;
};

TEST_F(UpdateInstall, WritesNothingUnlessThePackageVerifies) {
    const Bytes package = bytes_of(recording_package);
    Bytes longer = package;
    longer.push_back('\n');
    const Bytes shorter(package.begin(), package.end() - 1);
    Bytes changed = package;
    // The length stays the same, so only the hash can tell: the sixth byte turns from 'n' to 'o',
    // and "#!/bin/sh" becomes "#!/bio/sh".
    changed[5] ^= 0x01;
    // A chunked reply announces no length, so there the received bytes have to be counted.
    // "announced longer" sends the right bytes under a length one too high and must fail on that
    // length, whereas "cut short" announces the right length and ends early, which is a read
    // error. The 500 reply carries the good package, so the status must be refused even when the
    // body would verify.
    const std::vector<RejectedCase> cases = {
        {"one byte longer", {.body = longer}, "update package rejected: SizeMismatch"},
        {"one byte longer, chunked", {.body = longer, .chunked = true}, "update package rejected: SizeMismatch"},
        {"one byte shorter", {.body = shorter}, "update package rejected: SizeMismatch"},
        {"announced longer", {.body = package, .content_length = package.size() + 1},
         "update package rejected: SizeMismatch"},
        {"one bit changed", {.body = changed}, "update package rejected: HashMismatch"},
        {"not found", {.status = 404, .body = bytes_of("gone")},
         "HTTP status 404 Not Found for url (" + host.url(package_path) + ")"},
        {"server error", {.status = 500, .body = package},
         "HTTP status 500 Internal Server Error for url (" + host.url(package_path) + ")"},
        {"cut short", {.body = shorter, .content_length = package.size()},
         "error reading the reply body from url (" + host.url(package_path) + ")"},
    };
    // The round without a staged file has to come first, as it expects none to exist. In the
    // second round the old file is written once, and each case must leave it intact for the next.
    for (const bool earlier_file : {false, true}) {
        if (earlier_file) std::ofstream(staged) << "an earlier download";
        for (const auto& [name, route, expected] : cases) {
            host.route(package_path, route);
            const auto chain = failure_of(install(settings(), release_of(package)));
            // An empty chain means that install succeeded; the test stops here because front() of
            // an empty list is undefined.
            ASSERT_FALSE(chain.empty()) << name;
            EXPECT_EQ(chain.front(), expected) << name;
            if (earlier_file) {
                EXPECT_EQ(read_file(staged), bytes_of("an earlier download")) << name;
            } else {
                EXPECT_FALSE(fs::exists(staged)) << name;
            }
            EXPECT_FALSE(fs::exists(folder.path() / "kestrion.update.partial")) << name;
            EXPECT_EQ(read_file(executable), bytes_of("the running build")) << name;
        }
    }
}

TEST_F(UpdateInstall, ABuildWithoutAKeyInstallsNothing) {
    const Bytes package = bytes_of(recording_package);
    host.route(package_path, {.body = package});
    UpdateSettings keyless = settings();
    keyless.public_key.clear();
    const auto chain = failure_of(install(keyless, release_of(package)));
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front(), "this build has no release verification key, so it cannot check for or install updates");
    // The route would have served a good package, so an empty list shows that the refusal came
    // before any request.
    EXPECT_TRUE(host.requested_paths().empty());
    EXPECT_FALSE(fs::exists(staged));
}

TEST_F(UpdateInstall, AStagedFileThatCannotBeWrittenFailsWithTheIoError) {
    const Bytes package = bytes_of(recording_package);
    host.route(package_path, {.body = package});
    UpdateSettings elsewhere = settings();
    // The staged file goes beside the executable, so a missing parent folder makes its creation
    // fail.
    elsewhere.executable = folder.path() / "missing-folder" / "kestrion";
    const auto chain = failure_of(install(elsewhere, release_of(package)));
    ASSERT_FALSE(chain.empty());
    EXPECT_TRUE(chain.front().starts_with("cannot create ")) << chain.front();
}

// HOME and XDG_CONFIG_HOME of this process for the length of a test: the restarted client inherits them.
class ScopedHome {
public:
    explicit ScopedHome(const kestrion::testing::TempHome& home) {
        for (const auto& [name, value] : home.environment()) {
            // The old value is copied before setenv runs, as setenv may invalidate the pointer
            // that getenv returned.
            const char* old = std::getenv(name.c_str());
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedHome() {
        for (const auto& [name, value] : saved_) {
            // A variable that was not set is removed again, since an empty value is not the same
            // as none.
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The whole road with the real client as the package: the hand-off started by install moves the old
// executable aside, puts itself in its place and starts it.
TEST_F(UpdateInstall, TheStagedClientReplacesTheExecutable) {
    const kestrion::testing::TempHome home;
    // Declared after the home, so the environment is restored before the home is destroyed, and
    // set before install, because the started process takes its environment from this one.
    const ScopedHome scoped_home(home);
    const fs::path client = kestrion::testing::kestrion_binary();
    const Bytes package = read_file(client);
    host.route(package_path, {.body_file = client});
    run_async(install(settings(), release_of(package)));

    const fs::path previous = folder.path() / "kestrion.previous";
    // The size is watched, and the bytes compared once: the sanitized build's executable is a few hundred
    // megabytes.
    ASSERT_TRUE(eventually([&] {
        // While the old executable is moved aside, its path may name no file. The overload with an
        // error code then returns the largest value, which matches no package size, where the
        // other one would throw and end the test.
        std::error_code error;
        return fs::exists(previous) && fs::file_size(executable, error) == package.size();
    }));
    EXPECT_EQ(read_file(executable), package);
    EXPECT_EQ(read_file(previous), bytes_of("the running build"));
    // The staged file must still be there after the swap, so the hand-off may not simply rename it
    // into place.
    EXPECT_EQ(read_file(staged), package);
    EXPECT_NE(fs::status(executable).permissions() & fs::perms::owner_exec, fs::perms::none);
}

}  // namespace
}  // namespace kestrion::updater::testing
