#include <chrono>
#include <exception>
#include <limits>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/failure_report.hpp"
#include "gui/desktop/worker_log.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {

const std::string& JobError::message() const {
    static const std::string unknown = "unknown error";
    return chain.empty() ? unknown : chain.front();
}

JobError JobError::current() {
    try {
        throw;
    } catch (const std::exception& error) {
        log_refusal(error, worker_log_dir(), std::chrono::system_clock::now());
        return JobError{failure_chain(error)};
    } catch (...) {
        return JobError{{"unknown error"}};
    }
}

namespace {

// Everything one job thread owns. The key copy is wiped when it is released.
struct JobContext {
    ResultSender sender;
    std::string base_url;
    std::optional<SigningKey> key;
    std::unique_ptr<JobAction> action;
    std::shared_ptr<GuiContext> gui;
    JobRunning running;   // null for a job nobody waits on
};

void run_job(JobContext context) {
    std::optional<JobResult> result;
    {
        std::optional<kestrion::api::HttpClient> client;
        try {
            client.emplace();
            result.emplace(context.action->run(*client, *context.key, context.base_url));
        } catch (...) {
            JobError error = JobError::current();
            context.action->describe_failure(error);
            result.emplace(std::move(error));
        }
    }
    context.action.reset();
    context.key.reset();
    context.base_url.clear();
    // Cleared first: whoever waits for this job to end may start the next one as soon as its value lands.
    if (context.running) context.running->store(false);
    context.sender.send(std::move(*result));
    // The loop may be asleep until an event: a job started after this frame's poll has no repaint
    // waiting for it, so its answer wakes the loop itself.
    context.gui->request_repaint();
}

}  // namespace

void Desktop::start_job(std::unique_ptr<JobAction> action, JobRunning running) {
    if (pending_jobs != std::numeric_limits<std::size_t>::max()) ++pending_jobs;
    if (running) running->store(true);
    auto context = std::make_shared<JobContext>(
        JobContext{result_sender, server_url, identity, std::move(action), services.gui, std::move(running)});
    job_pool.post([context] { run_job(std::move(*context)); });
}

void Desktop::run_on_own_runtime(const std::function<boost::asio::awaitable<void>()>& work) {
    boost::asio::io_context runtime(1);
    std::exception_ptr failure;
    boost::asio::co_spawn(runtime, work(), [&](std::exception_ptr error) { failure = error; });
    runtime.run();
    if (failure) std::rethrow_exception(failure);
}

void Desktop::api_empty(const kestrion::api::HttpClient& client, const SigningKey& key, const std::string& base_url,
                        kestrion::api::Method method, const std::string& path, std::optional<Bytes> body) {
    run_on_own_runtime([&]() -> boost::asio::awaitable<void> {
        co_await kestrion::api::request_empty(client, key, method, base_url, path, std::move(body));
    });
}

}  // namespace kestrion::gui
