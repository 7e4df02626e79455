// The job pool's bound on threads and the coalescing of list refreshes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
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
    for (int index = 0; index < jobs; ++index) pool.post([gate] { gate->pass(); });
    ASSERT_TRUE(gate->wait_running(3));
    EXPECT_EQ(pool.threads(), 3u);
    gate->open();
    ASSERT_TRUE(gate->wait_finished(jobs));
    EXPECT_EQ(gate->most_at_once(), 3);
    EXPECT_EQ(pool.threads(), 3u) << "finished threads wait for the next job";
}

TEST(JobPool, JobsQueuedWhenThePoolGoesStillRun) {
    auto gate = std::make_shared<Gate>();
    {
        JobPool pool(1);
        for (int index = 0; index < 4; ++index) pool.post([gate] { gate->pass(); });
        ASSERT_TRUE(gate->wait_running(1));
    }
    gate->open();
    EXPECT_TRUE(gate->wait_finished(4));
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
