#pragma once
// Workers on their way out. Each is given its grace on a thread of its own, so that no frame waits for
// a worker to let go of what it holds; what its end leaves to do (letting go of the host's input when
// the worker had to be killed) runs there too. The close waits for all of them, so none goes on into the
// process's exit.

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "gui/desktop/process_spawner.hpp"

namespace kestrion::gui {

class WorkerReaper {
public:
    WorkerReaper() = default;
    ~WorkerReaper();   // waits for every worker handed over
    WorkerReaper(const WorkerReaper&) = delete;
    WorkerReaper& operator=(const WorkerReaper&) = delete;

    // SIGTERM with `grace` to end on its own, then SIGKILL; `if_killed` runs when a kill ended it.
    void terminate(std::unique_ptr<ChildHandle> child, std::chrono::milliseconds grace,
                   std::function<void()> if_killed);
    // A worker whose input has been closed: up to `grace` to finish, then SIGKILL.
    void let_finish(std::unique_ptr<ChildHandle> child, std::chrono::milliseconds grace);
    // Returns once every worker handed over so far has ended and its follow-up has run.
    void wait();

private:
    struct Reaping {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void start(std::function<void()> work);

    std::mutex mutex_;
    std::list<Reaping> reapings_;
};

}  // namespace kestrion::gui
