// The update hand-off's wait for the old process: a process that runs the named program is waited for
// until it ends or the limit passes; a process id that names no such process is not waited for at all.
#include <chrono>
#include <future>
#include <optional>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/subprocess.hpp"

namespace kestrion::platform {
namespace {

using namespace std::chrono_literals;

// Only ends a hung test.
constexpr auto hang_limit = 20s;
const std::filesystem::path cat_program = "/bin/cat";

// A process that runs until its input is closed.
testing::Subprocess standing_cat() {
    return testing::Subprocess({cat_program.string()}, {.environment = testing::environment_with({}), .pipe_stdin = true});
}

TEST(OldProcessWait, WaitsUntilTheProcessEndsOrTheLimitPasses) {
    auto old_process = standing_cat();
    EXPECT_FALSE(wait_for_exit(old_process.pid(), cat_program, 200ms)) << "gave up before the limit";

    auto waited = std::async(std::launch::async, [&] { return wait_for_exit(old_process.pid(), cat_program, hang_limit); });
    old_process.close_stdin();
    ASSERT_EQ(waited.wait_for(hang_limit), std::future_status::ready);
    EXPECT_TRUE(waited.get());
    // Not reaped yet, yet it has ended.
    EXPECT_TRUE(wait_for_exit(old_process.pid(), cat_program, 0ms));
    EXPECT_EQ(old_process.wait(hang_limit), std::optional<int>(0));
}

TEST(OldProcessWait, AnIdThatNamesNoSuchProcessIsNotWaitedFor) {
    auto running = standing_cat();
    auto ended = standing_cat();
    ended.close_stdin();
    ASSERT_EQ(ended.wait(hang_limit), std::optional<int>(0));
    const struct {
        const char* name;
        long pid;
        std::filesystem::path program;
    } cases[] = {
        {"a process that runs another program", running.pid(), "/bin/sh"},
        {"a process that has gone", ended.pid(), cat_program},
        {"this process", static_cast<long>(::getpid()), "/proc/self/exe"},
        {"no process id at all", 0, cat_program},
    };
    for (const auto& c : cases) {
        // With no time to wait, only a process that is not waited for gives true.
        EXPECT_TRUE(wait_for_exit(c.pid, c.program, 0ms)) << c.name;
    }
    EXPECT_FALSE(wait_for_exit(running.pid(), cat_program, 0ms));
}

}  // namespace
}  // namespace kestrion::platform
