#include "remote_control/approval_recheck.hpp"

#include <pthread.h>
#include <signal.h>

#include <exception>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

namespace kestrion::remote_control {

namespace asio = boost::asio;

namespace {

// Linux thread names hold at most 15 bytes.
constexpr const char* thread_name = "kestrion-verify";

// Stop signals go to the session's thread, which acts on them; this one only waits for a server.
void block_stop_signals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

}  // namespace

ApprovalRechecks::ApprovalRechecks(asio::any_io_executor session)
    : session_(std::move(session)), keep_running_(asio::make_work_guard(loop_)), thread_([this] {
          block_stop_signals();
          pthread_setname_np(pthread_self(), thread_name);
          loop_.run();
      }) {}

ApprovalRechecks::~ApprovalRechecks() { stop(); }

void ApprovalRechecks::start(std::function<asio::awaitable<bool>()> check, std::function<void(bool)> done) {
    asio::co_spawn(loop_, std::move(check),
                   [session = session_, done = std::move(done)](std::exception_ptr failure, bool holds) mutable {
                       asio::post(session, [done = std::move(done), holds = !failure && holds] { done(holds); });
                   });
}

void ApprovalRechecks::stop() {
    if (!thread_.joinable()) return;
    loop_.stop();
    thread_.join();
}

}  // namespace kestrion::remote_control
