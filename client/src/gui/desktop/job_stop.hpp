#pragma once
// Cutting a running job short from another thread: the window closing, or a page for a screen the user
// has left that holds a thread a wanted job needs. The job's requests go through a client that this
// cancels, so they fail at once wherever they wait, and every later request of the job fails before
// it sends anything. The cancelling itself runs on the job's thread, inside the runtime of the request
// in flight (or before the next one starts), as the requests' own bookkeeping is not shared.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <boost/asio/io_context.hpp>

#include "api/http_client.hpp"
#include "api/request_cancel.hpp"

namespace kestrion::gui {

class JobStop {
public:
    // The job's HTTP client: one whose requests `stop` ends.
    kestrion::api::HttpClient client() const;

    // Any thread. Idempotent.
    void stop();
    bool stop_requested() const;
    // Waits `pause` or until stopped, whichever comes first; true when stopped.
    bool pause_unless_stopped(std::chrono::milliseconds pause) const;

    // Marks `runtime` as the one the job's requests now run on, for as long as it lives; the stop of a
    // job that has none attached waits for the next one. Job thread only.
    class Attachment {
    public:
        Attachment(JobStop* stop, boost::asio::io_context& runtime);
        ~Attachment();
        Attachment(const Attachment&) = delete;
        Attachment& operator=(const Attachment&) = delete;

    private:
        JobStop* stop_;
    };

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable stopped_;
    bool stop_requested_ = false;
    boost::asio::io_context* runtime_ = nullptr;
    const std::shared_ptr<kestrion::api::RequestCancel> requests_ = std::make_shared<kestrion::api::RequestCancel>();
};

// The stop of the job running on this thread, or null on a thread that runs none.
JobStop* current_job_stop();

// Makes `stop` the current job's stop on this thread while it lives.
class CurrentJobStop {
public:
    explicit CurrentJobStop(JobStop* stop);
    ~CurrentJobStop();
    CurrentJobStop(const CurrentJobStop&) = delete;
    CurrentJobStop& operator=(const CurrentJobStop&) = delete;
};

}  // namespace kestrion::gui
