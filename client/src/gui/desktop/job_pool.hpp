#pragma once
// The threads the desktop's jobs run on. A burst of events may ask for hundreds of jobs at once; they
// queue here and run on a few threads, each started only when a job finds none idle. Threads are never
// joined (see detached_thread.hpp): once the pool is closed they run what is still queued and end.

#include <cstddef>
#include <functional>
#include <memory>

namespace kestrion::gui {

class JobPool {
public:
    explicit JobPool(std::size_t max_threads);   // at least 1
    ~JobPool();   // closes the pool without waiting for its threads
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    // Queues `job` in arrival order; it runs on one of the pool's threads.
    void post(std::function<void()> job);

    // The threads started and not yet ended.
    std::size_t threads() const;

private:
    struct Shared;
    // One thread's life: it runs queued jobs until the pool is closed and nothing is left.
    static void serve(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
};

}  // namespace kestrion::gui
