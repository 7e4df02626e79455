// The watcher threads: each holds one signed WebSocket connection to an event stream for the life of
// the process and turns every frame it can read into a result for the UI thread.
#include "gui/desktop/event_watchers.hpp"

#include <chrono>
#include <exception>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "api/endpoint_paths.hpp"
#include "api/websocket_request.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/detached_thread.hpp"
#include "gui/desktop/stream_health.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::gui {
namespace {

namespace asio = boost::asio;
namespace rest = kestrion::api;

// The same after every failure, close or end of stream; the first attempt starts at once.
constexpr std::chrono::seconds reconnect_delay{2};
// A first attempt that hangs holds up the other stream no longer than this.
constexpr std::chrono::seconds head_start_limit{5};

struct WatcherContext {
    EventStream stream;
    ResultSender sender;
    std::string base_url;
    SigningKey key;
    std::shared_ptr<GuiContext> gui;
    std::shared_ptr<StreamHeadStart> gives_head_start;   // released after this watcher's first attempt
    std::shared_ptr<StreamHeadStart> waits_for_head_start;
    std::shared_ptr<StreamHealth> health;   // what the connection is doing, for the UI thread
};

void first_attempt_ended(WatcherContext& context) {
    if (context.gives_head_start) context.gives_head_start->release();
}

template <typename Record>
std::optional<Record> read_frame(const rest::WebSocketMessage& frame) {
    if (frame.binary) return std::nullopt;
    try {
        return json::from_json_bytes<Record>(frame.data);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Reads frames until the connection ends, forwarding each one that reads.
asio::awaitable<void> forward_frames(WatcherContext& context, rest::WebSocketConnection& connection) {
    while (std::optional<rest::WebSocketMessage> frame = co_await connection.read_until_end()) {
        if (std::optional<ResultData> result = live_result_of(context.stream, *frame)) {
            context.sender.send(std::move(*result));
            context.health->delivered();
            context.gui->request_repaint();
        }
    }
}

asio::awaitable<void> watch(WatcherContext context) {
    rest::HttpClient client;
    client.keep_connections_alive();
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (;;) {
        std::optional<rest::WebSocketRequest> request;
        try {
            // Signed afresh for every attempt: a new timestamp and nonce each time.
            request.emplace(rest::signed_websocket_request(context.key, context.base_url,
                                                           event_stream_path(context.stream)));
        } catch (const std::exception& error) {
            context.health->stopped({StreamFailure::unusable, 0, error.what()});
            first_attempt_ended(context);
            co_return;   // a base URL that can never work: the watcher ends for good
        }
        context.health->attempt_started();
        context.gui->request_repaint();
        bool opened = false;
        try {
            rest::WebSocketConnection connection = co_await rest::WebSocketConnection::connect(client, *request);
            opened = true;
            context.health->opened();
            context.gui->request_repaint();
            first_attempt_ended(context);
            co_await forward_frames(context, connection);
            context.health->failed(connection_closed());
        } catch (const std::exception& error) {
            // Refused, broken or closed: the same pause, then a new connection.
            context.health->failed(attempt_failure(error, opened));
        }
        context.gui->request_repaint();
        first_attempt_ended(context);
        pause.expires_after(reconnect_delay);
        co_await pause.async_wait(asio::use_awaitable);
    }
}

void run_watcher(WatcherContext context) {
    if (context.waits_for_head_start) context.waits_for_head_start->wait(head_start_limit);
    const std::shared_ptr<StreamHealth> health = context.health;
    try {
        asio::io_context runtime(1);
        asio::co_spawn(runtime, watch(std::move(context)), asio::detached);
        runtime.run();
    } catch (const std::exception& error) {
        // No runtime: this stream stays unwatched for the rest of the run.
        health->stopped({StreamFailure::unusable, 0, error.what()});
    }
    first_attempt_ended(context);
}

}  // namespace

std::string_view event_stream_path(EventStream stream) {
    return stream == EventStream::direct_messages ? rest::paths::dm_events : rest::paths::server_events;
}

std::optional<ResultData> live_result_of(EventStream stream, const rest::WebSocketMessage& frame) {
    if (stream == EventStream::direct_messages) {
        if (auto message = read_frame<protocol::DmMessage>(frame)) return ResultData::DmMessage{std::move(*message)};
    } else if (auto servers = read_frame<std::vector<protocol::ServerSummary>>(frame)) {
        return ResultData::LiveServers{std::move(*servers)};
    }
    return std::nullopt;
}

void StreamHeadStart::release() {
    {
        const std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

void StreamHeadStart::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return released_; });
}

void Desktop::watch_all_dms() {
    direct_stream_head_start = std::make_shared<StreamHeadStart>();
    start_detached_thread(run_watcher, WatcherContext{EventStream::direct_messages, result_sender, server_url,
                                                      identity, services.gui, direct_stream_head_start, nullptr,
                                                      live_updates.direct_messages_health});
}

void Desktop::watch_servers() {
    start_detached_thread(run_watcher, WatcherContext{EventStream::servers, result_sender, server_url, identity,
                                                      services.gui, nullptr, direct_stream_head_start,
                                                      live_updates.server_list_health});
}

}  // namespace kestrion::gui
