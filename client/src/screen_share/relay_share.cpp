#include "screen_share/relay_share.hpp"

#include <csignal>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "api/request_cancel.hpp"
#include "async/asio_frame_warning.hpp"
#include "async/interrupt_source.hpp"
#include "async/interruptible_step.hpp"
#include "async/periodic_timer.hpp"
#include "async/ready_sources.hpp"
#include "protocol/core/error.hpp"
#include "screen_share/key_keeping_source.hpp"
#include "screen_share/media_processes.hpp"
#include "screen_share/share_key_keeper.hpp"

namespace kestrion::screen_share {
namespace asio = boost::asio;
using async::PeriodicTimer;
using async::ReadySources;
namespace {

struct CaptureRead {
    std::size_t size = 0;   // 0 at the end of the capture's output
};
struct RenewalDue {};
struct KeysKept {};
struct ShareInterrupted {};
using ShareOutcome = std::variant<CaptureRead, RenewalDue, KeysKept, ShareInterrupted>;
enum ShareSource : std::size_t { capture_output, renewal_timer, key_keeping, share_interrupt, share_source_count };

// Everything the streaming loop works on; it outlives the loop's sources.
struct ShareStream {
    asio::posix::stream_descriptor& output;
    api::WebSocketConnection& relay;
    const ScreenBroadcast& broadcast;
    PeriodicTimer& renewal;
    PeriodicTimer& key_ticks;
    ShareKeyKeeper& keys;
    asio::signal_set& interrupts;
    Bytes& buffer;
    std::uint64_t bytes = 0;
};

void start_capture_read(ReadySources<ShareOutcome>& sources, ShareStream& stream) {
    sources.start(
        capture_output,
        [&stream]() -> asio::awaitable<ShareOutcome> {
            boost::system::error_code error;
            const std::size_t size = co_await stream.output.async_read_some(
                asio::buffer(stream.buffer), asio::redirect_error(asio::use_awaitable, error));
            if (error == asio::error::eof) co_return CaptureRead{0};
            if (error) throw Error(error.message());
            co_return CaptureRead{size};
        },
        [&stream] {
            boost::system::error_code ignored;
            stream.output.cancel(ignored);
        });
}

void start_renewal_wait(ReadySources<ShareOutcome>& sources, ShareStream& stream) {
    sources.start(
        renewal_timer,
        [&stream]() -> asio::awaitable<ShareOutcome> {
            co_await stream.renewal.tick();
            co_return RenewalDue{};
        },
        [&stream] { stream.renewal.cancel(); });
}

// Forwards the capture until it ends (then gives its exit status) or Ctrl-C (then gives nothing).
asio::awaitable<std::optional<platform::ExitStatus>> stream_capture(ReadySources<ShareOutcome>& sources,
                                                                    ShareStream& stream,
                                                                    platform::ChildProcess& capture) {
    start_capture_read(sources, stream);
    start_renewal_wait(sources, stream);
    start_key_keeping<KeysKept>(sources, key_keeping, stream.key_ticks, stream.keys);
    async::start_interrupt_wait<ShareInterrupted>(sources, share_interrupt, stream.interrupts);
    for (;;) {
        const std::size_t ready = co_await sources.next();
        const ShareOutcome outcome = sources.take(ready);
        switch (ready) {
        case capture_output: {
            const std::size_t size = std::get<CaptureRead>(outcome).size;
            if (size == 0) co_return co_await capture.wait();
            Bytes message(stream.buffer.begin(), stream.buffer.begin() + size);
            co_await stream.relay.write_binary(std::move(message));
            stream.bytes += size;
            start_capture_read(sources, stream);
            break;
        }
        case renewal_timer:
            co_await stream.broadcast.renew();
            start_renewal_wait(sources, stream);
            break;
        case key_keeping:
            start_key_keeping<KeysKept>(sources, key_keeping, stream.key_ticks, stream.keys);
            break;
        default:
            co_return std::nullopt;
        }
    }
}

// What streaming gave: the bytes sent, and the capture's exit when its output ran out (nothing after
// Ctrl-C).
struct StreamEnd {
    std::uint64_t bytes = 0;
    std::optional<platform::ExitStatus> capture_end;
};

asio::awaitable<StreamEnd> stream_to_relay(RunningCapture& capture, asio::posix::stream_descriptor& output,
                                           api::WebSocketConnection& relay, const ScreenBroadcast& broadcast,
                                           ShareKeyKeeper& keys, asio::signal_set& interrupts) {
    const auto executor = co_await asio::this_coro::executor;
    Bytes buffer(relay_message_bytes);
    PeriodicTimer renewal(executor, screen_renewal_period);
    co_await renewal.tick();   // the first tick is immediate: the first renewal comes one period from now
    PeriodicTimer key_ticks(executor, share_key_period);
    ShareStream stream{output, relay, broadcast, renewal, key_ticks, keys, interrupts, buffer};

    ReadySources<ShareOutcome> sources(executor, share_source_count);
    StreamEnd end;
    std::exception_ptr failure;
    try {
        end.capture_end = co_await stream_capture(sources, stream, capture.process);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await sources.stop();
    // An error while streaming ends the share at once: the capture dies with its handle, the relay is
    // dropped and the screen session is left to expire.
    if (failure) std::rethrow_exception(failure);
    end.bytes = stream.bytes;
    co_return end;
}

}  // namespace

KESTRION_ASIO_FRAME_WARNING_OFF
asio::awaitable<nlohmann::json> share_desktop(const ServerContext& server, Uuid channel,
                                              protocol::ScreenShareSettings settings) {
    const auto executor = co_await asio::this_coro::executor;
    const CaptureEncoder encoder = co_await select_encoder();
    // Taken over before the capture starts, so that an interrupt while joining or connecting ends the
    // share as one while streaming does instead of leaving the capture running.
    asio::signal_set interrupts(executor, SIGINT, SIGTERM);
    RunningCapture capture = spawn_capture(executor, settings, encoder);
    auto output = capture.process.take_stdout();
    if (!output) throw Error("cannot read FFmpeg output");

    // The start-up requests go through a client that an interrupt cancels; the renewals and the end
    // of the share through the run's own.
    const auto cancel = std::make_shared<api::RequestCancel>();
    const api::HttpClient startup_http = server.http.cancelled_by(cancel);
    const ServerContext startup_server{startup_http, server.key, server.base_url};
    const ScreenBroadcast starting(startup_server, channel, settings);
    const ScreenBroadcast broadcast(server, channel, settings);
    std::optional<api::WebSocketConnection> relay;
    // A start whose answer never came may still have made the session: it is ended too.
    bool start_sent = false;
    const bool interrupted = co_await async::interrupted_during(
        interrupts,
        [&]() -> asio::awaitable<void> {
            co_await starting.join_voice();
            start_sent = true;
            co_await starting.start_share();
            relay.emplace(co_await connect_screen_relay(startup_server, channel));
        },
        [&cancel] { cancel->cancel(); });

    StreamEnd streamed;
    ShareKeyKeeper keys(server, channel);
    if (!interrupted) streamed = co_await stream_to_relay(capture, *output, *relay, broadcast, keys, interrupts);
    // From here on a second Ctrl-C ends the process at once.
    boost::system::error_code ignored;
    interrupts.clear(ignored);

    std::optional<std::string> pending_error;
    if (streamed.capture_end && !streamed.capture_end->success()) {
        pending_error = "FFmpeg exited with " + streamed.capture_end->describe();
    }
    try {
        capture.process.kill();
        co_await capture.process.wait();
    } catch (const std::exception&) {
        // Already ended (the usual case when its output ran out), or gone with it.
    }
    if (relay) {
        try {
            co_await relay->close_without_status();
        } catch (const std::exception&) {
        }
    }
    if (start_sent) co_await broadcast.end_share_quietly();
    if (pending_error) throw Error(*pending_error);
    co_return nlohmann::json{{"bytes", streamed.bytes}, {"channel_id", channel.to_string()},
                             {"encoder", capture.encoder}, {"shared", true}};
}
KESTRION_ASIO_FRAME_WARNING_ON

}  // namespace kestrion::screen_share
