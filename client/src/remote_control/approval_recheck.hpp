#pragma once
// Where a host session's approval re-checks run: a loop and a thread of their own. Asio here cannot
// cancel a request in flight, so a re-check on the session's loop would run to its end whatever
// happens: against a stalled server that holds up the process's exit after a stop for as long as the
// request limits allow. Stopping this loop abandons a re-check in flight; its connection is closed
// when the loop goes away.

#include <functional>
#include <thread>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace kestrion::remote_control {

class ApprovalRechecks {
public:
    // `session`: the executor the outcomes are delivered on.
    explicit ApprovalRechecks(boost::asio::any_io_executor session);
    ~ApprovalRechecks();
    ApprovalRechecks(const ApprovalRechecks&) = delete;
    ApprovalRechecks& operator=(const ApprovalRechecks&) = delete;

    // Runs `check()` (which must own what it uses) on the re-check loop and then `done(holds)` on the
    // session's executor; a check that fails counts as not holding. Once stopped, a check in flight
    // never calls `done`, but one already delivered may still be queued on the session's executor.
    void start(std::function<boost::asio::awaitable<bool>()> check, std::function<void(bool)> done);

    // Abandons whatever is in flight and waits for the thread; later calls do nothing.
    void stop();

private:
    boost::asio::any_io_executor session_;
    boost::asio::io_context loop_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_;
    std::thread thread_;
};

}  // namespace kestrion::remote_control
