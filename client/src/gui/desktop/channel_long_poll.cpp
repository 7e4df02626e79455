// The long poll of the open text channel: each armed poll, on a thread of the long-poll pool, asks for
// the messages after the cursor with the server-side wait, marks the channel read when some came and
// sends one answer.
#include "gui/desktop/channel_long_poll.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "api/endpoint_paths.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/failure_report.hpp"
#include "gui/desktop/job_stop.hpp"
#include "gui/desktop/message_pages.hpp"
#include "gui/desktop/worker_log.hpp"

namespace kestrion::gui {
namespace {

namespace rest = kestrion::api;

constexpr std::chrono::milliseconds first_failure_pause{1000};
constexpr std::chrono::milliseconds longest_failure_pause{10000};
// Past this many failures the pause is the longest anyway; stops the doubling from overflowing.
constexpr unsigned failures_to_longest_pause = 5;

struct LongPollContext {
    ResultSender sender;
    std::string base_url;
    SigningKey key;
    std::shared_ptr<GuiContext> gui;
    Uuid channel;
    std::uint64_t generation = 0;
    std::optional<Uuid> cursor;
    std::shared_ptr<std::atomic<unsigned>> failures;
    std::shared_ptr<JobStop> stop;
};

ResultData poll_once(const LongPollContext& context) {
    rest::HttpClient client = context.stop->client();
    client.keep_connections_alive();
    const rest::MessageQuery query = context.cursor ? rest::MessageQuery(rest::message_query::LongPollAfter{*context.cursor})
                                                    : rest::MessageQuery(rest::message_query::LongPollFromNow{});
    const std::string path = rest::message_list_path(rest::paths::channel_messages(context.channel), query);
    auto answer =
        Desktop::api<std::vector<protocol::Message>>(client, context.key, context.base_url, rest::Method::get, path);
    const bool answered = !answer.empty();
    auto messages = kept_live_messages(std::move(answer), context.channel, rest::long_poll_message_limit);
    // Such an answer comes at once, again and again: as a failure it waits out the pause before the next.
    if (answered && messages.empty()) {
        throw rest::InvalidResponseError(fmt::format("invalid server response to {}: messages of another channel",
                                                     rest::describe_request(rest::Method::get, path)));
    }
    if (!messages.empty()) {
        Desktop::api_empty(client, context.key, context.base_url, rest::Method::post,
                           rest::paths::channel_read(context.channel));
    }
    return ResultData::LiveMessages{std::move(messages), context.generation, context.channel, context.cursor};
}

void run_long_poll(LongPollContext context) {
    const CurrentJobStop current(context.stop.get());
    // Closing the window ends a poll wherever it waits: in the pause, or for the server.
    if (context.stop->pause_unless_stopped(long_poll_pause(context.failures->load()))) return;
    try {
        ResultData answer = poll_once(context);
        context.failures->store(0);
        context.sender.send(std::move(answer));
    } catch (const std::exception& error) {
        if (context.stop->stop_requested()) return;
        unsigned failures = context.failures->load();
        while (!context.failures->compare_exchange_weak(failures, std::min(failures + 1, failures_to_longest_pause))) {
        }
        log_refusal(error, worker_log_dir(), std::chrono::system_clock::now());
        context.sender.send(ResultData::WatchFailed{failure_status_text(error), context.generation, read_failure_of(error)});
    }
    context.gui->request_repaint();
}

}  // namespace

void Desktop::end_long_poll() {
    // The poll's thread goes back to the pool at once, whether it waits in its pause or for the server.
    if (long_poll_stop) long_poll_stop->stop();
    long_poll_stop.reset();
    watched_channel.reset();
}

std::chrono::milliseconds long_poll_pause(unsigned consecutive_failures) {
    if (consecutive_failures == 0) return std::chrono::milliseconds::zero();
    const unsigned doublings = std::min(consecutive_failures, failures_to_longest_pause) - 1;
    return std::min(first_failure_pause * (1u << doublings), longest_failure_pause);
}

void Desktop::watch_channel(const Uuid& channel, std::optional<Uuid> after) {
    if (watched_channel == channel) return;
    end_long_poll();
    watched_channel = channel;
    auto stop = std::make_shared<JobStop>();
    long_poll_stop = stop;
    long_polls.post(PooledJob{[context = LongPollContext{result_sender, server_url, identity, services.gui, channel,
                                                         generation, after, long_poll_failures, stop}]() mutable {
                                  run_long_poll(std::move(context));
                              },
                              nullptr, [stop] { stop->stop(); }});
}

}  // namespace kestrion::gui
