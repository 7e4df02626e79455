#include <chrono>
#include <exception>
#include <limits>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/failure_report.hpp"
#include "gui/desktop/job_stop.hpp"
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
        JobError failed{failure_chain(error)};
        failed.failure = read_failure_of(error);
        return failed;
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
    std::shared_ptr<JobStop> stop;
    std::vector<PageRequest> pages;
    std::optional<Screen> served;
    std::optional<Form> form;
    std::optional<NoteOf> note;
    std::optional<Uuid> server;
};

void run_job(JobContext context) {
    const CurrentJobStop current(context.stop.get());
    std::optional<JobResult> result;
    {
        std::optional<kestrion::api::HttpClient> client;
        try {
            client.emplace(context.stop->client());
            ResultData value = context.action->run(*client, *context.key, context.base_url);
            value.settles = context.note;
            result.emplace(std::move(value));
        } catch (...) {
            if (context.stop->stop_requested()) {
                // Cut short on purpose: a page that gave way, or the window closing. It failed, and
                // whatever it was loading is loading no more, but there is nothing to tell.
                result.emplace(JobError{.chain = {}, .silent = true});
            } else {
                JobError error = JobError::current();
                context.action->describe_failure(error);
                result.emplace(std::move(error));
            }
            auto& error = std::get<JobError>(*result);
            error.pages = std::move(context.pages);
            error.served = context.served;
            error.note = context.note;
            error.server = context.server;
        }
    }
    std::visit([&](auto& answer) { answer.form = context.form; }, *result);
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

void Desktop::start_job(std::unique_ptr<JobAction> action, JobPlace place) {
    if (pending_jobs != std::numeric_limits<std::size_t>::max()) ++pending_jobs;
    if (place.running) place.running->store(true);
    shown_screen->publish(screen);
    auto stop = std::make_shared<JobStop>();
    auto context = std::make_shared<JobContext>(JobContext{result_sender, server_url, identity, std::move(action),
                                                           services.gui, std::move(place.running), stop,
                                                           std::move(place.pages), place.serves, place.form,
                                                           place.note, place.server});
    PooledJob job{[context] { run_job(std::move(*context)); }, nullptr, [stop] { stop->stop(); }};
    if (place.serves) {
        job.still_wanted = [shown = shown_screen, serves = *place.serves] { return shown->is(serves); };
    }
    job_lanes.lane(place.lane).post(std::move(job));
}

void Desktop::cut_reads() {
    // A long poll's answer is of no use once the window closes: cut short at once rather than waited for.
    long_polls.close();
    long_polls.give_up_running();
    job_lanes.cut_reads();
}

void Desktop::close_jobs() {
    cut_reads();
    // The window is gone by now: the user's last requests (a call left as it closes) get the whole bound,
    // however long it waited on the screen for messages on their way.
    job_lanes.close(std::chrono::steady_clock::now() + services.job_stop_grace, stopped_jobs_settle);
    long_polls.wait_until_idle(std::chrono::steady_clock::now() + stopped_jobs_settle);
}

void Desktop::run_on_own_runtime(const std::function<boost::asio::awaitable<void>()>& work) {
    boost::asio::io_context runtime(1);
    // Declared after the runtime, so it is let go of before the runtime is destroyed.
    const JobStop::Attachment attached(current_job_stop(), runtime);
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
