#pragma once
// Between a worker's output and the worker log: a thread of its own copies everything the worker
// writes to the log (when it has one) as it comes, so a worker never waits on the desktop's frames,
// and keeps the message of the error report the worker printed as it ended, and its last call report.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gui/desktop/worker_error_line.hpp"
#include "gui/desktop/worker_status_line.hpp"

namespace kestrion::gui {

class WorkerOutputRelay {
public:
    // Opens the log on the relay's thread and gives its descriptor (-1: the output is only read).
    using OpenLog = std::function<int()>;
    // Owns `output_fd` (the read end of the worker's output pipe) and the log that `open_log` opens
    // from here on, and closes both once the worker's output has ended.
    static std::shared_ptr<WorkerOutputRelay> start(int output_fd, OpenLog open_log);

    // The error message once the output has ended, waiting at most `limit` for that end: a worker's own
    // children may hold its output open a little longer than the worker.
    std::optional<std::string> error_message(std::chrono::milliseconds limit);
    // The last call report on the output so far.
    std::optional<audio::VoiceCallStatus> reported_status();
    // Whether the output said that the stream a viewer showed has ended, waiting at most `limit` for the
    // output's end.
    bool reported_stream_end(std::chrono::milliseconds limit);
    // Whether the output so far said that the share's bytes reached a viewer's player.
    bool reported_stream_sending();
    // Whether the output so far said that a direct game stream's media flows.
    bool reported_direct_stream_flowing();

private:
    void run(int output_fd, const OpenLog& open_log);

    std::mutex mutex_;
    std::condition_variable ended_signal_;
    bool ended_ = false;
    WorkerErrorLine error_;
    WorkerStatusLine status_;
};

}  // namespace kestrion::gui
