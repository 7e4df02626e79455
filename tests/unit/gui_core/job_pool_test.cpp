// The job pool's bound on threads, the way jobs for a screen no longer shown give way, its closing, and
// the coalescing of list refreshes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/desktop/coalesced_refresh.hpp"
#include "gui/desktop/job_pool.hpp"

namespace kestrion::gui {
namespace {

using namespace std::chrono_literals;

// Only ends a hung test.
constexpr auto wait_bound = 60s;

// Jobs that hold until the test opens the gate, counting how many run at once.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++running_;
        most_at_once_ = std::max(most_at_once_, running_);
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --running_;
        ++finished_;
        changed_.notify_all();
    }
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool wait_running(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, wait_bound, [&] { return running_ == count; });
    }
    bool wait_finished(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, wait_bound, [&] { return finished_ == count; });
    }
    int running() {
        const std::lock_guard lock(mutex_);
        return running_;
    }
    int most_at_once() {
        const std::lock_guard lock(mutex_);
        return most_at_once_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int running_ = 0;
    int finished_ = 0;
    int most_at_once_ = 0;
};

TEST(JobPool, ABurstRunsOnAtMostTheBoundOfThreadsAndEveryJobRuns) {
    constexpr int jobs = 40;
    auto gate = std::make_shared<Gate>();
    JobPool pool(3);
    for (int index = 0; index < jobs; ++index) pool.post({[gate] { gate->pass(); }});
    ASSERT_TRUE(gate->wait_running(3));
    EXPECT_EQ(pool.threads(), 3u);
    gate->open();
    ASSERT_TRUE(gate->wait_finished(jobs));
    EXPECT_EQ(gate->most_at_once(), 3);
    EXPECT_EQ(pool.threads(), 3u) << "finished threads wait for the next job";
}

// A lane whose every job gets a thread of its own keeps only a few once the burst is over.
TEST(JobPool, ThreadsBeyondTheKeptOnesEndOnceNothingIsQueued) {
    constexpr int jobs = 12;
    auto gate = std::make_shared<Gate>();
    JobPool pool(jobs, 2);
    for (int index = 0; index < jobs; ++index) pool.post({[gate] { gate->pass(); }});
    ASSERT_TRUE(gate->wait_running(jobs)) << "every job found a thread at once";
    EXPECT_EQ(pool.threads(), static_cast<std::size_t>(jobs));
    gate->open();
    ASSERT_TRUE(gate->wait_finished(jobs));
    const auto give_up = std::chrono::steady_clock::now() + wait_bound;
    while (pool.threads() > 2) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << pool.threads() << " threads stay";
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(pool.threads(), 2u);

    auto second = std::make_shared<Gate>();
    for (int index = 0; index < 3; ++index) pool.post({[second] { second->pass(); }});
    ASSERT_TRUE(second->wait_running(3)) << "the kept threads and a new one take the next burst";
    second->open();
    ASSERT_TRUE(second->wait_finished(3));
}

TEST(JobPool, ClosingDropsTheQueueAndWaitsForTheRunningJobsWithinItsBound) {
    auto gate = std::make_shared<Gate>();
    auto ran = std::make_shared<std::atomic<int>>(0);
    JobPool pool(1);
    pool.post({[gate, ran] {
        gate->pass();
        ++*ran;
    }});
    for (int index = 0; index < 3; ++index) pool.post({[ran] { ++*ran; }});
    ASSERT_TRUE(gate->wait_running(1));
    pool.close();
    pool.post({[ran] { ++*ran; }});
    EXPECT_FALSE(pool.wait_until_idle(std::chrono::steady_clock::now() + 10ms)) << "the running job holds";
    gate->open();
    EXPECT_TRUE(pool.wait_until_idle(std::chrono::steady_clock::now() + wait_bound));
    EXPECT_EQ(ran->load(), 1) << "neither the queued jobs nor one posted after the close ran";
}

// A job for a screen: `shown` says whether it is still wanted; `gave_up` counts the asks to end.
struct ScreenJob {
    std::shared_ptr<std::atomic<bool>> shown = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<int>> gave_up = std::make_shared<std::atomic<int>>(0);

    PooledJob held_on(const std::shared_ptr<Gate>& gate, std::function<void()> after = nullptr) const {
        // `after` notes the job as it starts: once the gate counts it finished, its note is written.
        return {[gate, after] {
                    if (after) after();
                    gate->pass();
                },
                [shown = shown] { return shown->load(); }, [gave_up = gave_up] { ++*gave_up; }};
    }
};

TEST(JobPool, AJobForAScreenNoLongerShownGivesWayToTheWantedOnes) {
    auto gate = std::make_shared<Gate>();
    JobPool pool(1);
    const ScreenJob left, queued_then_left, open_now;
    std::mutex order_mutex;
    std::vector<std::string> order;
    auto note = [&](const char* name) {
        return [&, name] {
            const std::lock_guard lock(order_mutex);
            order.emplace_back(name);
        };
    };
    pool.post(left.held_on(gate));
    ASSERT_TRUE(gate->wait_running(1));
    // The thread holds a page of a screen still shown: a new page waits its turn, and nobody gives way.
    pool.post(queued_then_left.held_on(gate, note("queued then left")));
    EXPECT_EQ(left.gave_up->load(), 0);

    // The user moves on: the running and the queued pages are of screens no longer shown.
    left.shown->store(false);
    queued_then_left.shown->store(false);
    pool.post(open_now.held_on(gate, note("open now")));
    EXPECT_EQ(left.gave_up->load(), 1) << "the running page is asked to give up";
    pool.post(ScreenJob{}.held_on(gate, note("another shown")));
    EXPECT_EQ(left.gave_up->load(), 1) << "asked once";

    gate->open();
    ASSERT_TRUE(gate->wait_finished(4));
    EXPECT_EQ(order, (std::vector<std::string>{"open now", "another shown", "queued then left"}))
        << "the wanted ones first, in their order";
}

TEST(JobPool, GivingUpAsksEveryRunningJobThatCanBeCutShort) {
    auto gate = std::make_shared<Gate>();
    JobPool pool(3);
    const ScreenJob first, second;
    pool.post(first.held_on(gate));
    pool.post(second.held_on(gate));
    pool.post({[gate] { gate->pass(); }});   // one that cannot be cut short
    ASSERT_TRUE(gate->wait_running(3));
    pool.close();
    pool.give_up_running();
    EXPECT_EQ(first.gave_up->load(), 1);
    EXPECT_EQ(second.gave_up->load(), 1);
    gate->open();
    EXPECT_TRUE(pool.wait_until_idle(std::chrono::steady_clock::now() + wait_bound));
}

// Steps of a refresh's life: "r<name>" a request, "e" the running job ends, "t" the result loop looks
// for a waiting one. Each start is noted with its argument.
std::vector<std::string> starts_of(const std::vector<std::string>& steps) {
    CoalescedRefresh<std::string> refresh;
    std::vector<std::string> starts;
    for (const std::string& step : steps) {
        if (step[0] == 'r') {
            if (auto now = refresh.request(step.substr(1))) starts.push_back(*now);
        } else if (step == "e") {
            refresh.running()->store(false);
        } else if (auto waiting = refresh.take_waiting()) {
            starts.push_back(*waiting);
        }
    }
    return starts;
}

TEST(CoalescedRefresh, OneRunsAndTheLatestRequestWaitsBehindIt) {
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::vector<std::string> starts;
    };
    const Case cases[] = {
        {"a request when none runs starts at once", {"rA"}, {"A"}},
        {"a request while one runs waits for its end", {"rA", "rB", "t"}, {"A"}},
        {"the waiting one starts once the first has ended", {"rA", "rB", "e", "t"}, {"A", "B"}},
        {"a burst costs two refreshes, the last asked for second",
         {"rA", "rB", "rC", "rD", "e", "t", "rE", "t", "e", "t"},
         {"A", "D", "E"}},
        {"nothing waiting: the next request starts at once", {"rA", "e", "t", "rB"}, {"A", "B"}},
        {"the waiting one runs once", {"rA", "rB", "e", "t", "e", "t", "t"}, {"A", "B"}},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(starts_of(entry.steps), entry.starts) << entry.name;
    }
}

}  // namespace
}  // namespace kestrion::gui
