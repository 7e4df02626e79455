#include "screen_share/relay_watch.hpp"

#include <csignal>
#include <cstdio>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "api/request_cancel.hpp"
#include "async/interrupt_source.hpp"
#include "async/interruptible_step.hpp"
#include "async/ready_sources.hpp"
#include "screen_share/media_processes.hpp"
#include "screen_share/watch_report.hpp"

namespace kestrion::screen_share {
namespace asio = boost::asio;
using async::ReadySources;
namespace {

struct RelayMessage {
    std::optional<api::WebSocketMessage> message;   // nothing once the relay has closed or ended
};
struct PlayerEnded {};
struct WatchInterrupted {};
using WatchOutcome = std::variant<RelayMessage, PlayerEnded, WatchInterrupted>;
enum WatchSource : std::size_t { relay_message, player_exit, watch_interrupt, watch_source_count };

struct WatchStream {
    std::optional<api::WebSocketConnection>& relay;   // open whenever the stream is fed
    RunningViewer& viewer;
    asio::signal_set& interrupts;
    std::uint64_t bytes = 0;
};

void report(std::string_view line) {
    std::fputs((std::string(line) + "\n").c_str(), stderr);
    std::fflush(stderr);
}

void start_relay_read(ReadySources<WatchOutcome>& sources, WatchStream& stream) {
    sources.start(
        relay_message,
        [&stream]() -> asio::awaitable<WatchOutcome> {
            auto message = co_await stream.relay->read_until_end();
            co_return RelayMessage{std::move(message)};
        },
        [&stream] { stream.relay->abort(); });
}

void start_player_wait(ReadySources<WatchOutcome>& sources, WatchStream& stream) {
    sources.start(
        player_exit,
        [&stream]() -> asio::awaitable<WatchOutcome> {
            // The player's exit code does not matter: closing its window is how a viewer stops.
            co_await stream.viewer.process.wait();
            co_return PlayerEnded{};
        },
        [&stream] { stream.viewer.process.cancel_wait(); });
}

// Feeds the player until the relay ends, the player goes or Ctrl-C.
asio::awaitable<void> feed_player(ReadySources<WatchOutcome>& sources, WatchStream& stream) {
    start_relay_read(sources, stream);
    start_player_wait(sources, stream);
    async::start_interrupt_wait<WatchInterrupted>(sources, watch_interrupt, stream.interrupts);
    for (;;) {
        const std::size_t ready = co_await sources.next();
        WatchOutcome outcome = sources.take(ready);
        if (ready != relay_message) co_return;
        auto& message = std::get<RelayMessage>(outcome).message;
        if (!message) {
            report(stream_ended_report);
            co_return;
        }
        // An empty message carries nothing for the player; writing it would look like a closed player.
        if (message->binary && !message->data.empty()) {
            // A player that stops reading has been closed: the viewing is over, not failed.
            boost::system::error_code error;
            const std::size_t written = co_await asio::async_write(
                stream.viewer.input, asio::buffer(message->data), asio::redirect_error(asio::use_awaitable, error));
            if (error || written == 0) co_return;
            if (stream.bytes == 0) report(stream_sending_report);
            stream.bytes += written;
        }
        start_relay_read(sources, stream);
    }
}

}  // namespace

asio::awaitable<nlohmann::json> watch_screen(const ServerContext& server, Uuid channel) {
    const auto executor = co_await asio::this_coro::executor;
    // Taken over before the player starts, so that an interrupt while connecting stops the player as
    // one while watching does instead of leaving it running.
    asio::signal_set interrupts(executor, SIGINT, SIGTERM);
    RunningViewer viewer = spawn_viewer(executor, relay_player_missing);
    const auto cancel = std::make_shared<api::RequestCancel>();
    const api::HttpClient startup_http = server.http.cancelled_by(cancel);
    const ServerContext startup_server{startup_http, server.key, server.base_url};
    std::optional<api::WebSocketConnection> relay;
    const bool interrupted = co_await async::interrupted_during(
        interrupts,
        [&]() -> asio::awaitable<void> {
            relay.emplace(co_await connect_screen_relay(startup_server, channel));
        },
        [&cancel] { cancel->cancel(); });

    WatchStream stream{relay, viewer, interrupts};
    if (!interrupted) {
        ReadySources<WatchOutcome> sources(executor, watch_source_count);
        std::exception_ptr failure;
        try {
            co_await feed_player(sources, stream);
        } catch (...) {
            failure = std::current_exception();
        }
        co_await sources.stop();
        if (failure) std::rethrow_exception(failure);
    }
    boost::system::error_code ignored;
    interrupts.clear(ignored);

    try {
        viewer.process.kill();
        co_await viewer.process.wait();
    } catch (const std::exception&) {
        // It had ended already.
    }
    if (relay) relay->abort();
    co_return nlohmann::json{{"bytes", stream.bytes}, {"channel_id", channel.to_string()}, {"viewed", true}};
}

}  // namespace kestrion::screen_share
