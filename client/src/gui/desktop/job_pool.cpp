#include "gui/desktop/job_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "gui/desktop/detached_thread.hpp"

namespace kestrion::gui {

struct JobPool::Shared {
    explicit Shared(std::size_t max) : max_threads(max) {}

    std::mutex mutex;
    std::condition_variable work_or_close;
    std::deque<std::function<void()>> queue;
    const std::size_t max_threads;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool closed = false;
};

void JobPool::serve(std::shared_ptr<Shared> shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        ++shared->idle;
        shared->work_or_close.wait(lock, [&] { return shared->closed || !shared->queue.empty(); });
        --shared->idle;
        if (shared->queue.empty()) break;
        std::function<void()> job = std::move(shared->queue.front());
        shared->queue.pop_front();
        lock.unlock();
        job();
        job = nullptr;   // what the job holds goes before the next one starts
        lock.lock();
    }
    --shared->threads;
}

JobPool::JobPool(std::size_t max_threads) : shared_(std::make_shared<Shared>(max_threads)) {}

JobPool::~JobPool() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
    }
    shared_->work_or_close.notify_all();
}

void JobPool::post(std::function<void()> job) {
    bool start_thread = false;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->queue.push_back(std::move(job));
        // Each queued job not yet taken by an idle thread may have a thread of its own, up to the bound.
        if (shared_->queue.size() > shared_->idle && shared_->threads < shared_->max_threads) {
            ++shared_->threads;
            start_thread = true;
        }
    }
    if (start_thread) {
        start_detached_thread(serve, shared_);
    } else {
        shared_->work_or_close.notify_one();
    }
}

std::size_t JobPool::threads() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->threads;
}

}  // namespace kestrion::gui
