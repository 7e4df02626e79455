#include "screen_share/relay_share.hpp"

#include <csignal>
#include <cstdint>
#include <exception>
#include <optional>
#include <variant>

#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/periodic_timer.hpp"
#include "async/ready_sources.hpp"
#include "protocol/core/error.hpp"
#include "screen_share/media_processes.hpp"

namespace kestrion::screen_share {
namespace asio = boost::asio;
using async::PeriodicTimer;
using async::ReadySources;
namespace {

struct CaptureRead {
    std::size_t size = 0;   // 0 at the end of the capture's output
};
struct RenewalDue {};
struct Interrupted {};
using ShareOutcome = std::variant<CaptureRead, RenewalDue, Interrupted>;
enum ShareSource : std::size_t { capture_output, renewal_timer, interrupt, share_source_count };

// Everything the streaming loop works on; it outlives the loop's sources.
struct ShareStream {
    asio::posix::stream_descriptor& output;
    api::WebSocketConnection& relay;
    const ScreenBroadcast& broadcast;
    PeriodicTimer& renewal;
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

void start_interrupt_wait(ReadySources<ShareOutcome>& sources, ShareStream& stream) {
    sources.start(
        interrupt,
        [&stream]() -> asio::awaitable<ShareOutcome> {
            // However the wait ends, the share stops.
            boost::system::error_code ignored;
            co_await stream.interrupts.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            co_return Interrupted{};
        },
        [&stream] {
            boost::system::error_code ignored;
            stream.interrupts.cancel(ignored);
        });
}

// Forwards the capture until it ends (then gives its exit status) or Ctrl-C (then gives nothing).
asio::awaitable<std::optional<platform::ExitStatus>> stream_capture(ReadySources<ShareOutcome>& sources,
                                                                    ShareStream& stream,
                                                                    platform::ChildProcess& capture) {
    start_capture_read(sources, stream);
    start_renewal_wait(sources, stream);
    start_interrupt_wait(sources, stream);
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
        default:
            co_return std::nullopt;
        }
    }
}

}  // namespace

asio::awaitable<nlohmann::json> share_desktop(const ServerContext& server, Uuid channel,
                                              protocol::ScreenShareSettings settings) {
    const auto executor = co_await asio::this_coro::executor;
    const CaptureEncoder encoder = co_await select_encoder();
    // Taken over before the capture starts: a Ctrl-C while joining or connecting waits for the stream
    // loop, which then ends the share cleanly instead of leaving the capture running.
    asio::signal_set interrupts(executor, SIGINT);
    RunningCapture capture = spawn_capture(executor, settings, encoder);
    auto output = capture.process.take_stdout();
    if (!output) throw Error("cannot read FFmpeg output");

    const ScreenBroadcast broadcast(server, channel, settings);
    co_await broadcast.join_voice();
    co_await broadcast.start_share();
    api::WebSocketConnection relay = co_await connect_screen_relay(server, channel);

    Bytes buffer(relay_message_bytes);
    PeriodicTimer renewal(executor, screen_renewal_period);
    co_await renewal.tick();   // the first tick is immediate: the first renewal comes one period from now
    ShareStream stream{*output, relay, broadcast, renewal, interrupts, buffer};

    ReadySources<ShareOutcome> sources(executor, share_source_count);
    std::optional<platform::ExitStatus> capture_end;
    std::exception_ptr failure;
    try {
        capture_end = co_await stream_capture(sources, stream, capture.process);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await sources.stop();
    // From here on a second Ctrl-C ends the process at once.
    boost::system::error_code ignored;
    interrupts.clear(ignored);
    // An error while streaming ends the share at once: the capture dies with its handle, the relay is
    // dropped and the screen session is left to expire.
    if (failure) std::rethrow_exception(failure);

    std::optional<std::string> pending_error;
    if (capture_end && !capture_end->success()) pending_error = "FFmpeg exited with " + capture_end->describe();

    try {
        capture.process.kill();
        co_await capture.process.wait();
    } catch (const std::exception&) {
        // Already ended (the usual case when its output ran out), or gone with it.
    }
    try {
        co_await relay.close_without_status();
    } catch (const std::exception&) {
    }
    co_await broadcast.end_share_quietly();
    if (pending_error) throw Error(*pending_error);
    co_return nlohmann::json{{"bytes", stream.bytes}, {"channel_id", channel.to_string()},
                             {"encoder", capture.encoder}, {"shared", true}};
}

}  // namespace kestrion::screen_share
