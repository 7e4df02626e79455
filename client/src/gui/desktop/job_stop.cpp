#include "gui/desktop/job_stop.hpp"

#include <boost/asio/post.hpp>

namespace kestrion::gui {
namespace {

thread_local JobStop* this_thread_job_stop = nullptr;

}  // namespace

kestrion::api::HttpClient JobStop::client() const { return kestrion::api::HttpClient().cancelled_by(requests_); }

void JobStop::stop() {
    {
        const std::lock_guard lock(mutex_);
        if (stop_requested_) return;
        stop_requested_ = true;
        // Posted under the lock: the runtime cannot be detached, and so not destroyed, meanwhile. A runtime
        // that ends before it runs this drops it, and the next attachment cancels instead.
        if (runtime_) boost::asio::post(*runtime_, [requests = requests_] { requests->cancel(); });
    }
    stopped_.notify_all();
}

bool JobStop::stop_requested() const {
    const std::lock_guard lock(mutex_);
    return stop_requested_;
}

bool JobStop::pause_unless_stopped(std::chrono::milliseconds pause) const {
    std::unique_lock lock(mutex_);
    return stopped_.wait_for(lock, pause, [this] { return stop_requested_; });
}

JobStop::Attachment::Attachment(JobStop* stop, boost::asio::io_context& runtime) : stop_(stop) {
    if (!stop_) return;
    bool cancel_now = false;
    {
        const std::lock_guard lock(stop_->mutex_);
        stop_->runtime_ = &runtime;
        cancel_now = stop_->stop_requested_;
    }
    if (cancel_now) stop_->requests_->cancel();
}

JobStop::Attachment::~Attachment() {
    if (!stop_) return;
    const std::lock_guard lock(stop_->mutex_);
    stop_->runtime_ = nullptr;
}

JobStop* current_job_stop() { return this_thread_job_stop; }

CurrentJobStop::CurrentJobStop(JobStop* stop) { this_thread_job_stop = stop; }

CurrentJobStop::~CurrentJobStop() { this_thread_job_stop = nullptr; }

}  // namespace kestrion::gui
