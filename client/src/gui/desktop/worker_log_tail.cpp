/*
 * A reading thread and the desktop meet in a shared Core, whose mutex guards its text and flags.
 * shown() raises due and wakes the thread, which reads with the mutex released, stores a text that
 * differs and then calls changed. The destructor raises ending and waits a bounded time for done.
 */
#include "gui/desktop/worker_log_tail.hpp"

#include <condition_variable>
#include <mutex>

namespace kestrion::gui {
namespace {

using namespace std::chrono_literals;

// The longest the desktop's end waits for a read under way.
constexpr auto drop_bound = 1s;

}  // namespace

// Owned jointly by the object and its thread, so a thread that had to be detached still has its
// state to end with.
struct WorkerLogTail::Core {
    std::function<std::string()> read;
    std::function<void()> changed;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::string text = worker_log_being_read;
    bool shown = false;
    bool due = false;
    bool ending = false;
    bool done = false;
};

WorkerLogTail::WorkerLogTail(std::function<std::string()> read, std::function<void()> changed)
    : core_(std::make_shared<Core>()) {
    core_->read = std::move(read);
    core_->changed = std::move(changed);
    thread_ = std::thread([core = core_] { run(core); });
}

WorkerLogTail::~WorkerLogTail() {
    std::unique_lock lock(core_->mutex);
    core_->ending = true;
    core_->wake.notify_one();
    const bool done = core_->ended.wait_for(lock, drop_bound, [&] { return core_->done; });
    lock.unlock();
    if (done) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

void WorkerLogTail::shown(bool shown) {
    {
        const std::scoped_lock lock(core_->mutex);
        // The same value comes frame after frame; only a change may set due and wake the thread.
        if (shown == core_->shown) return;
        core_->shown = shown;
        core_->due = shown;
    }
    core_->wake.notify_one();
}

std::string WorkerLogTail::text() const {
    const std::scoped_lock lock(core_->mutex);
    return core_->text;
}

void WorkerLogTail::run(const std::shared_ptr<Core>& core) {
    std::unique_lock lock(core->mutex);
    for (;;) {
        if (core->shown) {
            core->wake.wait_for(lock, worker_log_read_period, [&] { return core->ending || core->due; });
        } else {
            core->wake.wait(lock, [&] { return core->ending || core->due; });
        }
        if (core->ending) break;
        // Leaving the tab during the timed wait clears due but does not end that wait; its timeout
        // lands here and goes on to the untimed one.
        if (!core->shown && !core->due) continue;
        core->due = false;
        lock.unlock();
        std::string text = core->read();
        lock.lock();
        if (text == core->text) continue;
        core->text = std::move(text);
        lock.unlock();
        core->changed();
        lock.lock();
    }
    core->done = true;
    core->ended.notify_all();
}

}  // namespace kestrion::gui
