// What jobs that never answer cost the desktop: a burst of them holds a bounded number of threads and
// descriptors, and the background sync still runs past them.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "desktop_fixture.hpp"
#include "gui/desktop/frame_steps.hpp"

namespace kestrion::gui::test {
namespace {

using namespace std::chrono_literals;

// A job's request holds its socket and the descriptors of its own runtime, and its runtime a thread
// of its own for resolving names.
constexpr std::size_t descriptors_per_job = 4;
constexpr std::size_t threads_per_job = 2;
constexpr int burst_jobs = 300;
constexpr auto sync_period = 25s;

std::size_t own_threads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Threads:")) return std::stoul(line.substr(8));
    }
    return 0;
}

std::size_t own_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

using JobBounds = DesktopTest;

TEST_F(JobBounds, ABurstOfJobsThatNeverAnswerHoldsBoundedThreadsAndDescriptors) {
    const std::size_t threads_before = own_threads();
    const std::size_t descriptors_before = own_descriptors();
    for (int n = 0; n < burst_jobs; ++n) desktop->start_first_channel_page_job(id(n));
    EXPECT_EQ(desktop->pending_jobs, static_cast<std::size_t>(burst_jobs)) << "every job counts while it waits";
    EXPECT_LE(own_threads(), threads_before + JobLanes::read_threads * threads_per_job);
    EXPECT_LE(own_descriptors(), descriptors_before + JobLanes::read_threads * descriptors_per_job);
}

TEST_F(JobBounds, AJobThatNeverAnswersDoesNotHoldBackTheSyncButItsOwnLastRoundDoes) {
    desktop->selected_server = id(7);
    desktop->start_voice_participants_job(id(8));
    ASSERT_EQ(desktop->pending_jobs, 1u);

    world.clock->advance(sync_period);
    background_sync_tick(*desktop);
    EXPECT_EQ(desktop->pending_jobs, 2u) << "the sync started beside the job that hangs";

    world.gui->clear();
    world.clock->advance(sync_period);
    background_sync_tick(*desktop);
    EXPECT_EQ(desktop->pending_jobs, 2u) << "the previous round still runs";
    EXPECT_EQ(world.gui->delayed_repaints(), std::vector<std::chrono::milliseconds>{1s}) << "looked at again in a second";
}

// The window closes with the user's transfers on their way: the queued ones never start, and the
// running ones are cut short once the stop bound has passed, before the desktop is gone (and with it,
// at exit, the libraries they use).
TEST_F(JobBounds, ClosingDropsQueuedJobsAndCutsTheUsersRunningOnesShortAfterTheBound) {
    auto services = world.services();
    services.job_stop_grace = std::chrono::milliseconds(200);
    auto built = std::make_unique<Desktop>(silent.url(), SigningKey::generate(), services);
    auto started = std::make_shared<std::atomic<std::size_t>>(0);
    auto ended = std::make_shared<std::atomic<std::size_t>>(0);
    auto queued_ran = std::make_shared<std::atomic<bool>>(false);
    for (std::size_t n = 0; n < JobLanes::transfer_threads; ++n) {
        built->transfer_task([started, ended](const api::HttpClient& client, const SigningKey& key,
                                              const std::string& url) -> ResultData {
            struct Ended {
                std::atomic<std::size_t>& count;
                ~Ended() { ++count; }
            } on_end{*ended};
            ++*started;
            Desktop::api_empty(client, key, url, api::Method::post, "/api/v1/never-answered");
            return ResultData::Notice{""};
        });
    }
    built->transfer_task([queued_ran](const api::HttpClient&, const SigningKey&, const std::string&) -> ResultData {
        *queued_ran = true;
        return ResultData::Notice{""};
    });
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (started->load() < JobLanes::transfer_threads) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the jobs never started";
        std::this_thread::sleep_for(1ms);
    }
    built.reset();
    EXPECT_EQ(ended->load(), JobLanes::transfer_threads) << "every running job ended before the desktop was gone";
    EXPECT_FALSE(queued_ran->load()) << "the queued job was dropped";
}

// Reads and background work are of no use once the window closes: they are cut short at once, however
// long the bound the user's own jobs get.
TEST_F(JobBounds, ClosingCutsReadsAndBackgroundWorkAtOnce) {
    auto services = world.services();
    services.job_stop_grace = std::chrono::hours(1);   // no read may need it
    auto built = std::make_unique<Desktop>(silent.url(), SigningKey::generate(), services);
    auto started = std::make_shared<std::atomic<std::size_t>>(0);
    auto ended = std::make_shared<std::atomic<std::size_t>>(0);
    const auto hung = [started, ended](const api::HttpClient& client, const SigningKey& key,
                                       const std::string& url) -> ResultData {
        struct Ended {
            std::atomic<std::size_t>& count;
            ~Ended() { ++count; }
        } on_end{*ended};
        ++*started;
        Desktop::api_empty(client, key, url, api::Method::get, "/api/v1/never-answered");
        return ResultData::Notice{""};
    };
    built->task(hung);
    built->background_task(hung);
    // Both on their way to the server before the close, not one of them still queued.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (started->load() < 2) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << started->load() << " of 2 started";
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(silent.connection_waits(60s));
    built.reset();
    EXPECT_EQ(ended->load(), 2u);
}

// Every action of the user's finds a thread at once, however many earlier ones the server holds.
TEST_F(JobBounds, TheUsersActionsEachFindAThreadPastEveryHeldOne) {
    constexpr std::size_t held = 12;
    auto started = std::make_shared<std::atomic<std::size_t>>(0);
    for (std::size_t n = 0; n < held; ++n) {
        desktop->user_task([started](const api::HttpClient& client, const SigningKey& key,
                                     const std::string& url) -> ResultData {
            ++*started;
            Desktop::api_empty(client, key, url, api::Method::post, "/api/v1/never-answered");
            return ResultData::Notice{""};
        });
    }
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (started->load() < held) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << started->load() << " of " << held << " started";
        std::this_thread::sleep_for(1ms);
    }
    static_assert(JobLanes::user_threads > held);
}

// The open channel's long poll waits for the server far longer than the bound closing gives jobs, and its
// answer is of no use once the window closes: it is cut short at once, whether it waits for the server
// or in its pause after failures.
TEST_F(JobBounds, ClosingEndsTheLongPollAtOnce) {
    for (const unsigned failures_before : {0u, 5u}) {
        SCOPED_TRACE(failures_before);
        SilentServer server;
        auto services = world.services();
        services.job_stop_grace = std::chrono::hours(1);   // no job may need it
        auto built = std::make_unique<Desktop>(server.url(), SigningKey::generate(), services);
        built->long_poll_failures->store(failures_before);
        built->watch_channel(id(1), std::nullopt);
        if (failures_before == 0) {
            ASSERT_TRUE(server.connection_waits(60s)) << "the poll reached the server";
        }
        built->close_jobs();
        EXPECT_TRUE(built->long_polls.wait_until_idle(std::chrono::steady_clock::now())) << "the poll still runs";
    }
}

}  // namespace
}  // namespace kestrion::gui::test
