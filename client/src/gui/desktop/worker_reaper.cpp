/*
 * Ends each handed-over worker on a thread of its own. terminate and let_finish wrap their way of
 * stopping into a closure, and start runs it on a new thread listed with a done flag. Finished
 * threads are joined at the next start, the rest by wait, which the destructor calls.
 */
#include "gui/desktop/worker_reaper.hpp"

#include <system_error>
#include <utility>

#include "gui/desktop/worker_stop.hpp"

namespace kestrion::gui {

WorkerReaper::~WorkerReaper() { wait(); }

void WorkerReaper::terminate(std::unique_ptr<ChildHandle> child, std::chrono::milliseconds grace,
                             std::function<void()> if_killed) {
    // std::function needs a closure that can be copied, so the unique owner becomes a shared one.
    std::shared_ptr<ChildHandle> owned(std::move(child));
    start([owned, grace, if_killed = std::move(if_killed)] {
        if (!terminate_worker(*owned, grace) && if_killed) if_killed();
    });
}

void WorkerReaper::let_finish(std::unique_ptr<ChildHandle> child, std::chrono::milliseconds grace) {
    std::shared_ptr<ChildHandle> owned(std::move(child));
    start([owned, grace] { let_worker_finish(*owned, grace); });
}

void WorkerReaper::wait() {
    // The list is taken over under the mutex but joined outside it, so the lock is not held
    // through a worker's grace.
    std::list<Reaping> all;
    {
        const std::lock_guard lock(mutex_);
        all.swap(reapings_);
    }
    for (Reaping& reaping : all) reaping.thread.join();
}

void WorkerReaper::start(std::function<void()> work) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    const std::lock_guard lock(mutex_);
    // The threads of workers that have ended are joined as the next one comes.
    for (auto it = reapings_.begin(); it != reapings_.end();) {
        // The flag is set as the thread's last step, so this join hardly waits.
        if (it->done->load()) {
            it->thread.join();
            it = reapings_.erase(it);
        } else {
            ++it;
        }
    }
    try {
        reapings_.push_back(Reaping{std::thread([work, done] {
                                        work();
                                        done->store(true);
                                    }),
                                    done});
    } catch (const std::system_error&) {
        // Without a thread the worker is ended here: its stop must not be lost.
        work();
    }
}

}  // namespace kestrion::gui
