#include "screen_share/video_relay.hpp"

#include <chrono>
#include <csignal>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "api/request_cancel.hpp"
#include "api/utf8.hpp"
#include "async/asio_frame_warning.hpp"
#include "async/interrupt_source.hpp"
#include "async/interruptible_step.hpp"
#include "async/periodic_timer.hpp"
#include "async/ready_sources.hpp"
#include "platform/worker_notes.hpp"
#include "protocol/core/error.hpp"
#include "screen_share/key_keeping_source.hpp"
#include "screen_share/share_key_keeper.hpp"
#include "screen_share/video_file.hpp"

namespace kestrion {
namespace asio = boost::asio;
using async::ReadySources;
namespace {

// Far enough to mean "no limit", near enough that the clock's arithmetic cannot overflow.
constexpr auto longest_time_limit = std::chrono::hours(24 * 365 * 100);

struct InputRead {
    std::size_t size = 0;   // 0 at the end of the input
};
struct RenewalDue {};
struct KeysKept {};
struct PublishInterrupted {};
using PublishOutcome = std::variant<InputRead, RenewalDue, KeysKept, PublishInterrupted>;
enum PublishSource : std::size_t { input_read, renewal_timer, key_keeping, publish_interrupt, publish_source_count };

struct PublishStream {
    // Opened as the first read begins: a named pipe's writer may be long in coming, and meanwhile the
    // publisher renews its membership and keeps the channel's keys as it does while it streams.
    std::optional<screen_share::VideoFile>& input;
    const std::filesystem::path& input_path;
    std::shared_ptr<api::RequestCancel> open_cancel;
    api::WebSocketConnection& relay;
    const screen_share::ScreenBroadcast& broadcast;
    async::PeriodicTimer& renewal;
    async::PeriodicTimer& key_ticks;
    screen_share::ShareKeyKeeper& keys;
    asio::signal_set& interrupts;
    Bytes& buffer;
    std::uint64_t bytes = 0;
    std::uint64_t chunks = 0;
};

asio::awaitable<screen_share::VideoFile> open_input(const std::filesystem::path& input,
                                                   std::shared_ptr<api::RequestCancel> cancel) {
    try {
        co_return co_await screen_share::VideoFile::open_for_reading(input, std::move(cancel));
    } catch (...) {
        throw_with_context(fmt::format("cannot open video input {}", input.string()));
    }
}

void start_input_read(ReadySources<PublishOutcome>& sources, PublishStream& stream) {
    sources.start(
        input_read,
        [&stream]() -> asio::awaitable<PublishOutcome> {
            if (!stream.input) stream.input.emplace(co_await open_input(stream.input_path, stream.open_cancel));
            const std::size_t size = co_await stream.input->read_some(stream.buffer);
            co_return InputRead{size};
        },
        [&stream] {
            if (stream.input) {
                stream.input->cancel();
            } else {
                stream.open_cancel->cancel();
            }
        });
}

void start_renewal_wait(ReadySources<PublishOutcome>& sources, PublishStream& stream) {
    sources.start(
        renewal_timer,
        [&stream]() -> asio::awaitable<PublishOutcome> {
            co_await stream.renewal.tick();
            co_return RenewalDue{};
        },
        [&stream] { stream.renewal.cancel(); });
}

// Sends the input until it ends or a stop signal comes.
asio::awaitable<void> send_input(ReadySources<PublishOutcome>& sources, PublishStream& stream) {
    start_input_read(sources, stream);
    start_renewal_wait(sources, stream);
    screen_share::start_key_keeping<KeysKept>(sources, key_keeping, stream.key_ticks, stream.keys);
    async::start_interrupt_wait<PublishInterrupted>(sources, publish_interrupt, stream.interrupts);
    for (;;) {
        const std::size_t ready = co_await sources.next();
        const PublishOutcome outcome = sources.take(ready);
        if (ready == publish_interrupt) co_return;
        if (ready == renewal_timer) {
            co_await stream.broadcast.renew();
            start_renewal_wait(sources, stream);
            continue;
        }
        if (ready == key_keeping) {
            screen_share::start_key_keeping<KeysKept>(sources, key_keeping, stream.key_ticks, stream.keys);
            continue;
        }
        const std::size_t size = std::get<InputRead>(outcome).size;
        if (size == 0) co_return;
        Bytes message(stream.buffer.begin(), stream.buffer.begin() + size);
        co_await stream.relay.write_binary(std::move(message));
        stream.bytes += size;
        ++stream.chunks;
        start_input_read(sources, stream);
    }
}

struct PublishCounts {
    std::uint64_t bytes = 0;
    std::uint64_t chunks = 0;
};

asio::awaitable<PublishCounts> stream_input(const screen_share::ServerContext& server, Uuid channel,
                                            const std::filesystem::path& input, api::WebSocketConnection& relay,
                                            const screen_share::ScreenBroadcast& broadcast,
                                            asio::signal_set& interrupts) {
    const auto executor = co_await asio::this_coro::executor;
    Bytes buffer(screen_share::relay_message_bytes);
    async::PeriodicTimer renewal(executor, screen_share::screen_renewal_period);
    co_await renewal.tick();   // the first renewal comes one period from now
    // The published video holds a voice membership as a share does: it keeps the channel's keys too,
    // so that a call joined meanwhile is not left waiting for them.
    async::PeriodicTimer key_ticks(executor, screen_share::share_key_period);
    screen_share::ShareKeyKeeper keys(server, channel);
    std::optional<screen_share::VideoFile> file;
    PublishStream stream{file, input, std::make_shared<api::RequestCancel>(), relay, broadcast, renewal, key_ticks,
                         keys, interrupts, buffer};

    ReadySources<PublishOutcome> sources(executor, publish_source_count);
    std::exception_ptr failure;
    try {
        co_await send_input(sources, stream);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await sources.stop();
    if (failure) std::rethrow_exception(failure);
    co_return PublishCounts{stream.bytes, stream.chunks};
}

struct RelayMessage {
    std::optional<api::WebSocketMessage> message;   // nothing once the relay has closed or ended
};
struct DeadlinePassed {};
using ViewOutcome = std::variant<RelayMessage, DeadlinePassed>;
enum ViewSource : std::size_t { relay_message, deadline, view_source_count };

asio::steady_timer::time_point deadline_after(std::uint64_t seconds) {
    const auto limit = seconds > static_cast<std::uint64_t>(
                                     std::chrono::duration_cast<std::chrono::seconds>(longest_time_limit).count())
                           ? asio::steady_timer::duration(longest_time_limit)
                           : asio::steady_timer::duration(std::chrono::seconds(seconds));
    return asio::steady_timer::clock_type::now() + limit;
}

void start_relay_read(ReadySources<ViewOutcome>& sources, api::WebSocketConnection& relay) {
    sources.start(
        relay_message,
        [&relay]() -> asio::awaitable<ViewOutcome> {
            auto message = co_await relay.read_until_end();
            co_return RelayMessage{std::move(message)};
        },
        [&relay] { relay.abort(); });
}

// A read that can complete from what has already arrived needs only a few turns of the runtime.
constexpr int immediate_turns = 16;

// Past the deadline: whether the running relay read completes without waiting for the peer. It is
// given turns for as long as received bytes wait in the transport (a long message takes several
// reads), so what had arrived is still saved; the first read that would have to wait ends the loop.
asio::awaitable<bool> relay_read_completes_at_once(ReadySources<ViewOutcome>& sources,
                                                   const api::WebSocketConnection& relay) {
    const auto executor = co_await asio::this_coro::executor;
    for (;;) {
        for (int turn = 0; turn < immediate_turns; ++turn) {
            if (sources.finished(relay_message)) co_return true;
            co_await asio::post(executor, asio::use_awaitable);
        }
        if (sources.finished(relay_message)) co_return true;
        if (!relay.input_waiting()) co_return false;
    }
}

asio::awaitable<std::uint64_t> save_relay(ReadySources<ViewOutcome>& sources, api::WebSocketConnection& relay,
                                          screen_share::VideoFile& output,
                                          std::optional<asio::steady_timer>& time_limit) {
    start_relay_read(sources, relay);
    if (time_limit) {
        sources.start(
            deadline,
            [&time_limit]() -> asio::awaitable<ViewOutcome> {
                co_await time_limit->async_wait(asio::use_awaitable);
                co_return DeadlinePassed{};
            },
            [&time_limit] { time_limit->cancel(); });
    }
    std::uint64_t received = 0;
    for (;;) {
        std::size_t ready = co_await sources.next();
        if (ready == deadline) {
            if (!co_await relay_read_completes_at_once(sources, relay)) co_return received;
            ready = relay_message;
        }
        ViewOutcome outcome = sources.take(ready);
        auto& message = std::get<RelayMessage>(outcome).message;
        if (!message) co_return received;
        if (message->binary) {
            co_await output.write_all(message->data);
            received += message->data.size();
        }
        start_relay_read(sources, relay);
    }
}

}  // namespace

KESTRION_ASIO_FRAME_WARNING_OFF
asio::awaitable<nlohmann::json> publish_video(const screen_share::ServerContext& server, Uuid channel,
                                              std::filesystem::path input, protocol::ScreenShareSettings settings) {
    const auto executor = co_await asio::this_coro::executor;
    // Taken over before the first request, so that however the publisher ends (the input's end, an
    // error, a stop signal) it leaves the membership it joined.
    asio::signal_set interrupts(executor, SIGINT, SIGTERM);
    // The start-up (its requests, and the wait for a named pipe's writer) is cut short by a signal; the
    // renewals and the last requests go through the run's own client.
    const auto cancel = std::make_shared<api::RequestCancel>();
    const api::HttpClient startup_http = server.http.cancelled_by(cancel);
    const screen_share::ServerContext startup_server{startup_http, server.key, server.base_url};
    const screen_share::ScreenBroadcast starting(startup_server, channel, settings);
    const screen_share::ScreenBroadcast broadcast(server, channel, settings);
    // Taken before the join: a call of the identity that ends meanwhile leaves the membership to it.
    voice::MembershipHold hold(server.key.public_key(), channel);
    if (hold.problem()) platform::worker_note("[share note] " + *hold.problem());
    // A request whose answer never came may still have been made: it is undone too.
    bool join_sent = false;
    bool start_sent = false;
    std::optional<api::WebSocketConnection> relay;
    PublishCounts sent;
    bool interrupted = false;
    std::exception_ptr failure;
    try {
        interrupted = co_await async::interrupted_during(
            interrupts,
            [&]() -> asio::awaitable<void> {
                join_sent = true;
                co_await starting.join_voice();
                start_sent = true;
                co_await starting.start_share();
                relay.emplace(co_await screen_share::connect_screen_relay(startup_server, channel));
            },
            [&cancel] { cancel->cancel(); });
        // An input that cannot be opened fails with the session left running and the relay dropped
        // without a close message.
        if (!interrupted) sent = co_await stream_input(server, channel, input, *relay, broadcast, interrupts);
    } catch (...) {
        failure = std::current_exception();
    }
    // From here on a second signal ends the process at once.
    boost::system::error_code ignored;
    interrupts.clear(ignored);

    if (!failure && relay) {
        try {
            co_await relay->close_without_status();
        } catch (...) {
            // Stopped during the start-up, the relay's client is cut short already: the close is moot.
            if (!interrupted) failure = std::current_exception();
        }
    }
    if (!failure && start_sent) co_await broadcast.end_share_quietly();
    if (join_sent) co_await broadcast.leave_voice_quietly(hold);
    if (failure) std::rethrow_exception(failure);
    co_return nlohmann::json{{"channel_id", channel.to_string()}, {"chunks", sent.chunks}, {"published_bytes", sent.bytes}};
}
KESTRION_ASIO_FRAME_WARNING_ON

asio::awaitable<nlohmann::json> view_video(const screen_share::ServerContext& server, Uuid channel,
                                           std::filesystem::path output, std::uint64_t max_seconds) {
    const auto executor = co_await asio::this_coro::executor;
    // Checked first, so a path the result cannot name never gets a file or a relay connection.
    const std::string output_text = output.string();
    if (!api::is_valid_utf8(as_bytes(output_text))) throw Error("path contains invalid UTF-8 characters");

    api::WebSocketConnection relay = co_await screen_share::connect_screen_relay(server, channel);
    screen_share::VideoFile file = co_await [&]() -> asio::awaitable<screen_share::VideoFile> {
        try {
            co_return co_await screen_share::VideoFile::create_for_writing(output);
        } catch (...) {
            throw_with_context(fmt::format("cannot create video output {}", output_text));
        }
    }();
    std::optional<asio::steady_timer> time_limit;
    if (max_seconds != 0) time_limit.emplace(executor, deadline_after(max_seconds));

    ReadySources<ViewOutcome> sources(executor, view_source_count);
    std::uint64_t received = 0;
    std::exception_ptr failure;
    try {
        received = co_await save_relay(sources, relay, file, time_limit);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await sources.stop();
    if (failure) std::rethrow_exception(failure);
    co_return nlohmann::json{{"channel_id", channel.to_string()}, {"output", output_text}, {"received_bytes", received}};
}

}  // namespace kestrion
