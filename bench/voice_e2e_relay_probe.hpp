#pragma once
// The relay leg alone, as a part of the mouth-to-ear figure: frames of a voice packet's size go every
// 20 ms from one member's relay connection through the test server to another member's, over our
// WebSocket client, and each frame's transit time is noted.

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "api/websocket_client.hpp"
#include "api/websocket_request.hpp"
#include "bench/voice_e2e_realtime_host.hpp"
#include "protocol/core/uuid.hpp"

namespace kestrion::bench {

inline constexpr std::size_t relay_probe_frames = 100;
// About a sealed 20 ms Opus packet at 32 kbit/s.
inline constexpr std::size_t relay_probe_frame_bytes = 112;
inline constexpr std::size_t relay_sender_prefix_bytes = 32;
inline constexpr auto relay_probe_period = std::chrono::milliseconds(20);
inline constexpr auto relay_probe_time_limit = std::chrono::seconds(10);

// Transit times in milliseconds of the frames that arrived. Both members must be in the channel's voice.
inline std::vector<double> measure_relay_transit(const api::HttpClient& http, const SigningKey& sender,
                                                 const SigningKey& receiver, const std::string& base_url,
                                                 Uuid channel) {
    namespace asio = boost::asio;
    const std::string path = fmt::format("/api/v1/channels/{}/voice/relay", channel.to_string());
    std::vector<std::optional<SteadyClock::time_point>> sent(relay_probe_frames);
    std::vector<std::optional<SteadyClock::time_point>> arrived(relay_probe_frames);
    std::exception_ptr failure;
    asio::io_context io;
    // Declared after the io_context: their sockets must go before it does.
    std::optional<api::WebSocketConnection> out;
    std::optional<api::WebSocketConnection> in;
    asio::steady_timer time_limit(io, relay_probe_time_limit);
    time_limit.async_wait([&](boost::system::error_code error) {
        if (!error && in) in->abort();
    });

    // Ends at the last frame, or when the time limit aborts the connection: frames lost on the way are
    // simply not counted.
    auto read_frames = [&]() -> asio::awaitable<void> {
        for (;;) {
            std::optional<api::WebSocketMessage> message;
            try {
                message = co_await in->read();
            } catch (const std::exception&) {
                break;
            }
            if (!message->binary || message->data.size() < relay_sender_prefix_bytes + sizeof(std::uint64_t)) continue;
            std::uint64_t index = 0;
            for (std::size_t byte = 0; byte < sizeof index; ++byte) {
                index |= std::uint64_t{message->data[relay_sender_prefix_bytes + byte]} << (8 * byte);
            }
            if (index >= relay_probe_frames) continue;
            arrived[index] = SteadyClock::now();
            if (index + 1 == relay_probe_frames) break;
        }
        time_limit.cancel();
    };
    auto send_frames = [&]() -> asio::awaitable<void> {
        out.emplace(co_await api::WebSocketConnection::connect(http, api::signed_websocket_request(sender, base_url, path)));
        in.emplace(co_await api::WebSocketConnection::connect(http, api::signed_websocket_request(receiver, base_url, path)));
        asio::co_spawn(co_await asio::this_coro::executor, read_frames(), asio::detached);
        asio::steady_timer pace(co_await asio::this_coro::executor);
        auto next = SteadyClock::now();
        for (std::size_t index = 0; index < relay_probe_frames; ++index) {
            next += relay_probe_period;
            pace.expires_at(next);
            co_await pace.async_wait(asio::use_awaitable);
            Bytes frame(relay_probe_frame_bytes, 0);
            for (std::size_t byte = 0; byte < sizeof(std::uint64_t); ++byte) {
                frame[byte] = static_cast<std::uint8_t>(index >> (8 * byte));
            }
            sent[index] = SteadyClock::now();
            co_await out->write_binary(std::move(frame));
        }
    };
    asio::co_spawn(io, send_frames(), [&](std::exception_ptr error) {
        if (error) {
            failure = error;
            time_limit.cancel();
            if (in) in->abort();
        }
    });
    io.run();
    if (failure) std::rethrow_exception(failure);

    std::vector<double> transit;
    for (std::size_t index = 0; index < relay_probe_frames; ++index) {
        if (sent[index] && arrived[index]) {
            transit.push_back(std::chrono::duration<double, std::milli>(*arrived[index] - *sent[index]).count());
        }
    }
    return transit;
}

}  // namespace kestrion::bench
