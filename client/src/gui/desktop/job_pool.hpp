#pragma once
// The threads one lane of the desktop's jobs runs on. A burst of events may ask for hundreds of jobs at
// once; they queue here and run on a few threads, each started only when a job finds none idle. Threads
// beyond the kept number end as soon as they find nothing queued, so a lane may allow many at once
// (every job of its own thread) without keeping them once the burst is over.
//
// A job may serve one screen only (a page of a channel): once the user has gone elsewhere it gives way
// to the jobs still wanted. Queued, it is taken after them; running, it is asked to give up when a
// wanted job finds every thread busy, as its answer would be dropped anyway.
//
// Threads are never joined (see detached_thread.hpp). Closing drops what is queued and lets the caller
// wait a bounded time for the running jobs, so none of them goes on into the process's exit.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace kestrion::gui {

struct PooledJob {
    std::function<void()> run;
    // Asked on the pool's threads and the posting one; unset for a job that is always wanted.
    std::function<bool()> still_wanted{};
    // Asks the running job to end soon (any thread); unset for a job that cannot be cut short.
    std::function<void()> give_up{};
};

class JobPool {
public:
    // `max_threads` at least 1; `kept_threads` (at most `max_threads`) wait for the next job once idle.
    explicit JobPool(std::size_t max_threads) : JobPool(max_threads, max_threads) {}
    JobPool(std::size_t max_threads, std::size_t kept_threads);
    ~JobPool();   // closes the pool without waiting for its threads
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    // Queues `job`; the wanted jobs run in arrival order, then the others. Ignored once closed.
    void post(PooledJob job);

    // Drops every queued job; what runs goes on, and the threads end as their jobs do.
    void close();
    // Waits until no job runs or `deadline` passes; true when none runs.
    bool wait_until_idle(std::chrono::steady_clock::time_point deadline);
    // Asks every running job to give up.
    void give_up_running();

    // The threads started and not yet ended.
    std::size_t threads() const;

private:
    struct Shared;
    // One thread's life: it runs queued jobs until the pool is closed and nothing is left.
    static void serve(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
};

}  // namespace kestrion::gui
