/*
 * Runs queued jobs on detached threads that are started on demand. Posting queues a job and then
 * either starts a thread, wakes an idle one, or asks a running job nobody wants any more to give
 * way. The pool and its threads meet only in a shared state block under one mutex, which the
 * threads keep alive after the pool is gone. Callbacks that stop a job are copied out under the
 * lock and called after it is released.
 */
#include "gui/desktop/job_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

#include "gui/desktop/detached_thread.hpp"

namespace kestrion::gui {
namespace {

bool pooled_job_wanted(const std::function<bool()>& still_wanted) { return !still_wanted || still_wanted(); }

}  // namespace

struct JobPool::Shared {
    Shared(std::size_t max, std::size_t kept) : max_threads(max), kept_threads(std::min(kept, max)) {}

    // What the pool keeps of a job while it runs: enough to ask it to give up.
    struct Running {
        std::function<bool()> still_wanted;
        std::function<void()> give_up;
        bool asked = false;
    };

    // The first wanted job, or the oldest when none is.
    std::deque<PooledJob>::iterator next_job() {
        // The scan runs under the lock and asks every queued job until one is wanted. The queue
        // must not be empty, as the caller takes the result out of it.
        for (auto job = queue.begin(); job != queue.end(); ++job) {
            if (pooled_job_wanted(job->still_wanted)) return job;
        }
        return queue.begin();
    }

    // One running job that serves a screen no longer shown, marked as asked; or nothing.
    std::function<void()> take_unwanted_runner() {
        for (Running& job : running) {
            if (job.asked || !job.give_up || !job.still_wanted || job.still_wanted()) continue;
            // Marked so that the next wanted job asks a different runner instead of this one
            // again.
            job.asked = true;
            return job.give_up;
        }
        return nullptr;
    }

    std::mutex mutex;
    std::condition_variable work_or_close;
    std::condition_variable job_ended;
    std::deque<PooledJob> queue;
    // A list, because each thread holds an iterator to its own entry while others insert and erase
    // theirs.
    std::list<Running> running;
    const std::size_t max_threads;
    const std::size_t kept_threads;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool closed = false;
};

void JobPool::serve(std::shared_ptr<Shared> shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        // With 4 kept threads, a fifth that finds the queue empty leaves here. The check and the
        // decrement below happen under the same lock, so threads leaving together cannot take the
        // count under 4.
        if (shared->queue.empty() && shared->threads > shared->kept_threads) break;
        ++shared->idle;
        shared->work_or_close.wait(lock, [&] { return shared->closed || !shared->queue.empty(); });
        --shared->idle;
        if (shared->closed) break;
        const auto next = shared->next_job();
        PooledJob job = std::move(*next);
        shared->queue.erase(next);
        // Entered under the same lock that took the job off the queue, so a waiter never sees it
        // in neither place.
        const auto entry = shared->running.insert(shared->running.end(), {job.still_wanted, job.give_up});
        lock.unlock();
        job.run();
        job = {};   // what the job holds goes before the next one starts
        lock.lock();
        shared->running.erase(entry);
        shared->job_ended.notify_all();
    }
    --shared->threads;
}

JobPool::JobPool(std::size_t max_threads, std::size_t kept_threads)
    : shared_(std::make_shared<Shared>(max_threads, kept_threads)) {}

JobPool::~JobPool() { close(); }

void JobPool::post(PooledJob job) {
    bool start_thread = false;
    std::function<void()> give_way;
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->closed) return;
        const bool wanted = pooled_job_wanted(job.still_wanted);
        shared_->queue.push_back(std::move(job));
        // Each queued job not yet taken by an idle thread may have a thread of its own, up to the bound.
        if (shared_->queue.size() > shared_->idle && shared_->threads < shared_->max_threads) {
            ++shared_->threads;
            start_thread = true;
        } else if (wanted && shared_->queue.size() > shared_->idle) {
            give_way = shared_->take_unwanted_runner();
        }
    }
    if (start_thread) {
        start_detached_thread(serve, shared_);
    } else {
        shared_->work_or_close.notify_one();
    }
    if (give_way) give_way();
}

void JobPool::close() {
    // Declared outside the locked block, so the dropped jobs are destroyed after the mutex is
    // released.
    std::deque<PooledJob> dropped;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
        dropped.swap(shared_->queue);
    }
    shared_->work_or_close.notify_all();
}

bool JobPool::wait_until_idle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(shared_->mutex);
    // Looks at running jobs only, not at the queue, so the result is final only once the pool is
    // closed.
    return shared_->job_ended.wait_until(lock, deadline, [&] { return shared_->running.empty(); });
}

void JobPool::give_up_running() {
    std::vector<std::function<void()>> asks;
    {
        const std::lock_guard lock(shared_->mutex);
        for (auto& job : shared_->running) {
            if (job.give_up) asks.push_back(job.give_up);
        }
    }
    for (const auto& ask : asks) ask();
}

std::size_t JobPool::threads() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->threads;
}

}  // namespace kestrion::gui
