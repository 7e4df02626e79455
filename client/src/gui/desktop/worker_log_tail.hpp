#pragma once
// The worker log's tail as the Settings page's "Debug log" tab shows it, read on a thread of its own so
// a frame never waits on the log's disk: at once when the tab is shown, then again every short while
// until it is left. The tab shows the newest read; one that changed the text wakes the frames.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kestrion::gui {

// What the tab shows until the first read is done.
inline constexpr const char* worker_log_being_read = "Reading the worker log…";
// How often the shown tail is read again.
inline constexpr std::chrono::milliseconds worker_log_read_period{500};

class WorkerLogTail {
public:
    // `read` gives the tail's text (it may wait on the disk); `changed` is called on the reading thread
    // after a read that changed it.
    WorkerLogTail(std::function<std::string()> read, std::function<void()> changed);
    WorkerLogTail(const WorkerLogTail&) = delete;
    WorkerLogTail& operator=(const WorkerLogTail&) = delete;
    // A read that the disk holds is left to end with the process.
    ~WorkerLogTail();

    // Called in every frame: whether the tab is shown. Shown, it reads at once and then every period.
    void shown(bool shown);
    // The newest text read.
    std::string text() const;

private:
    struct Core;
    static void run(const std::shared_ptr<Core>& core);

    std::shared_ptr<Core> core_;
    std::thread thread_;
};

}  // namespace kestrion::gui
