// The shared audio host's start: a start that blocks ends the caller's wait with an error instead of
// a hang, is never begun twice while it runs, and its host is used once it arrives.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "audio/shared_host_start.hpp"
#include "protocol/core/error.hpp"
#include "scripted_host.hpp"

namespace kestrion::audio::test {
namespace {

using std::chrono::milliseconds;

// Long enough that a start which returns at once is never taken for a stuck one.
constexpr milliseconds generous_limit{60'000};
// The wait a stuck start is given: it never ends while the test holds it, so any bound shows the rule.
constexpr milliseconds short_limit{50};

struct CountingFactory {
    std::atomic<int> calls = 0;
    std::shared_future<void> release;   // the start blocks until this is ready (when valid)
    std::atomic<bool> fail = false;

    SharedHostStart::Factory factory() {
        return [this]() -> std::shared_ptr<AudioHost> {
            ++calls;
            calls.notify_all();
            if (release.valid()) release.wait();
            if (fail) throw Error("no sound server");
            return std::make_shared<ScriptedHost>();
        };
    }
};

TEST(SharedHostStart, AStuckStartFailsEachWaitStartsOnceAndIsTakenWhenItEnds) {
    CountingFactory counting;
    std::promise<void> release;
    counting.release = release.get_future().share();
    SharedHostStart start(counting.factory(), short_limit);

    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            start.get();
            FAIL() << "a stuck start gave a host";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "the sound system did not answer within 50 ms");
        }
    }
    // The start's thread may not have reached the factory yet on a busy machine: wait for it to.
    counting.calls.wait(0);
    EXPECT_EQ(counting.calls, 1);

    release.set_value();
    std::shared_ptr<AudioHost> host;
    while (!host) {
        try {
            host = start.get();
        } catch (const Error&) {
            // the start has not reached its end within this wait yet
        }
    }
    EXPECT_EQ(counting.calls, 1);
    EXPECT_EQ(start.get(), host);   // shared while it lives
}

TEST(SharedHostStart, AFailedStartIsReportedAndTriedAgain) {
    CountingFactory counting;
    counting.fail = true;
    SharedHostStart start(counting.factory(), generous_limit);
    try {
        start.get();
        FAIL() << "a failed start gave a host";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "no sound server");
    }
    counting.fail = false;
    EXPECT_NE(start.get(), nullptr);
    EXPECT_EQ(counting.calls, 2);
}

TEST(SharedHostStart, ANewHostIsStartedOnceTheLastUserHasLetGo) {
    CountingFactory counting;
    SharedHostStart start(counting.factory(), generous_limit);
    auto first = start.get();
    EXPECT_EQ(start.get(), first);
    EXPECT_EQ(counting.calls, 1);
    first.reset();
    EXPECT_NE(start.get(), nullptr);
    EXPECT_EQ(counting.calls, 2);
}

}  // namespace
}  // namespace kestrion::audio::test
