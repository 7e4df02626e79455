#include "remote_control/direct_screen_share.hpp"

#include <array>
#include <csignal>
#include <limits>

#include <boost/asio/buffer.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "async/ready_sources.hpp"
#include "direct/socket_address.hpp"
#include "platform_input/caused_error.hpp"
#include "protocol/control_handshake/control_handshake.hpp"
#include "protocol/core/error.hpp"
#include "protocol/json/record.hpp"
#include "protocol/p2p_media_crypto/media_packet.hpp"
#include "remote_control/control_link.hpp"
#include "screen_share/capture_encoder.hpp"
#include "screen_share/media_processes.hpp"

namespace kestrion::remote_control {

namespace asio = boost::asio;

namespace {

constexpr std::chrono::milliseconds viewer_offer_resend_period{400};
constexpr int answer_copies = 3;
constexpr const char* player_missing = "FFplay is required to view P2P screen shares; install ffmpeg and retry";

// One outcome type for every source of a loop: a byte count (0 also for "ended") or an error.
struct Outcome {
    boost::system::error_code error;
    std::size_t size = 0;
};

asio::awaitable<Outcome> read_some(asio::posix::stream_descriptor& pipe, std::span<std::uint8_t> buffer) {
    Outcome outcome;
    outcome.size = co_await pipe.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                                                 asio::redirect_error(asio::use_awaitable, outcome.error));
    co_return outcome;
}

asio::awaitable<Outcome> next_interrupt(asio::signal_set& interrupts) {
    Outcome outcome;
    co_await interrupts.async_wait(asio::redirect_error(asio::use_awaitable, outcome.error));
    co_return outcome;
}

// The process is asked to die; a request that fails (already reaped) skips the wait.
asio::awaitable<void> stop_child(platform::ChildProcess& process) {
    try {
        process.kill();
    } catch (const std::exception&) {
        co_return;
    }
    try {
        co_await process.wait();
    } catch (const std::exception&) {
    }
}

std::string local_address_text(const asio::ip::udp::socket& socket) {
    boost::system::error_code error;
    const auto local = socket.local_endpoint(error);
    if (error) throw_system_error(error);
    return socket_address_text(local);
}

}  // namespace

asio::awaitable<nlohmann::json> share_desktop_p2p(const SigningKey& identity, ShareTarget target) {
    auto executor = co_await asio::this_coro::executor;
    const auto encoder = co_await screen_share::select_encoder();
    auto capture = screen_share::spawn_capture(executor, target.settings, encoder);
    auto output = capture.process.take_stdout();
    if (!output) throw Error("cannot read FFmpeg output");

    const auto deadline = deadline_after(target.handshake_timeout);
    auto socket = bound_udp_socket(executor, target.bind);
    boost::system::error_code connected;
    socket.connect(target.peer, connected);
    if (connected) throw_system_error(connected);
    auto created = control_handshake::create_offer(identity, target.request_id);
    const auto answer =
        co_await exchange_offer(socket, json::to_compact_json(created.offer), deadline, viewer_offer_resend_period);
    if (!answer) throw_timed_out("timed out waiting for the P2P screen viewer");
    auto key = control_handshake::finish_offer(std::move(created.pending), target.viewer, *answer);
    if (!key) {
        throw Error(fmt::format("P2P screen handshake rejected: {}", control_handshake::handshake_error_name(key.error())));
    }
    MediaEncryptor encryptor(std::move(*key));

    enum : std::size_t { capture_source, interrupt_source, source_count };
    std::array<std::uint8_t, max_media_chunk> chunk{};
    asio::signal_set interrupts(executor, SIGINT);
    async::ReadySources<Outcome> sources(executor, source_count);
    auto start_read = [&] {
        sources.start(capture_source, [&] { return read_some(*output, chunk); }, [&] {
            boost::system::error_code ignored;
            output->cancel(ignored);
        });
    };
    start_read();
    sources.start(interrupt_source, [&] { return next_interrupt(interrupts); }, [&] {
        boost::system::error_code ignored;
        interrupts.cancel(ignored);
    });

    std::uint64_t sent_bytes = 0;
    std::exception_ptr failure;
    try {
        for (bool streaming = true; streaming;) {
            const auto ready = co_await sources.next();
            const auto outcome = sources.take(ready);
            if (ready == interrupt_source) {
                if (outcome.error) throw_system_error(outcome.error);
                break;
            }
            if (outcome.error == asio::error::eof || (!outcome.error && outcome.size == 0)) break;
            if (outcome.error) throw_system_error(outcome.error);
            const auto packet = encryptor.encrypt(target.request_id, identity.public_key(),
                                                  ByteView(chunk.data(), outcome.size));
            if (!packet) throw Error(fmt::format("cannot encrypt P2P media: {}", media_crypto_error_name(packet.error())));
            boost::system::error_code sent;
            co_await socket.async_send(asio::buffer(*packet), asio::redirect_error(asio::use_awaitable, sent));
            if (sent) throw_system_error(sent);
            sent_bytes += outcome.size;
            start_read();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await sources.stop();
    if (failure) std::rethrow_exception(failure);
    co_await stop_child(capture.process);
    co_return nlohmann::json{{"bytes", sent_bytes},
                             {"local_address", local_address_text(socket)},
                             {"peer_address", socket_address_text(target.peer)},
                             {"shared", true}};
}

asio::awaitable<nlohmann::json> watch_screen_p2p(const SigningKey& identity, WatchSource source) {
    auto executor = co_await asio::this_coro::executor;
    auto socket = bound_udp_socket(executor, source.bind);
    std::array<std::uint8_t, max_media_packet + 1> buffer{};
    const auto first = co_await receive_before(socket, buffer, deadline_after(source.timeout));
    if (!first) throw_timed_out("timed out waiting for the P2P screen host");
    control_handshake::Offer offer;
    try {
        if (first->size > max_media_packet) throw Error("datagram too long for an offer");
        offer = json::from_json_bytes<control_handshake::Offer>(ByteView(buffer.data(), first->size));
    } catch (...) {
        throw_with_context("invalid P2P screen handshake offer");
    }
    auto accepted = control_handshake::accept_offer(identity, source.request_id, source.host, offer);
    if (!accepted) {
        throw Error(fmt::format("P2P screen handshake rejected: {}",
                                control_handshake::handshake_error_name(accepted.error())));
    }
    const std::string answer = json::to_compact_json(accepted->answer);
    for (int copy = 0; copy < answer_copies; ++copy) {
        boost::system::error_code sent;
        co_await socket.async_send_to(asio::buffer(answer), first->sender,
                                      asio::redirect_error(asio::use_awaitable, sent));
        if (sent) throw_system_error(sent);
    }
    boost::system::error_code connected;
    socket.connect(first->sender, connected);
    if (connected) throw_system_error(connected);

    auto viewer = screen_share::spawn_viewer(executor, player_missing);
    MediaDecryptor decryptor(std::move(accepted->key));
    std::uint64_t next_expected = 0;
    std::uint64_t written = 0;

    enum : std::size_t { datagram_source, player_source, interrupt_source, source_count };
    asio::signal_set interrupts(executor, SIGINT);
    async::ReadySources<Outcome> sources(executor, source_count);
    auto start_receive = [&] {
        sources.start(datagram_source, [&]() -> asio::awaitable<Outcome> {
            Outcome outcome;
            outcome.size = co_await socket.async_receive(asio::buffer(buffer),
                                                         asio::redirect_error(asio::use_awaitable, outcome.error));
            co_return outcome;
        }, [&] {
            boost::system::error_code ignored;
            socket.cancel(ignored);
        });
    };
    start_receive();
    sources.start(player_source, [&]() -> asio::awaitable<Outcome> {
        co_await viewer.process.wait();
        co_return Outcome{};
    }, [&] { viewer.process.cancel_wait(); });
    sources.start(interrupt_source, [&] { return next_interrupt(interrupts); }, [&] {
        boost::system::error_code ignored;
        interrupts.cancel(ignored);
    });

    bool player_reaped = false;
    std::exception_ptr failure;
    try {
        for (bool watching = true; watching;) {
            const auto ready = co_await sources.next();
            const auto outcome = sources.take(ready);
            if (ready == player_source) {
                player_reaped = true;
                break;
            }
            if (ready == interrupt_source) {
                if (outcome.error) throw_system_error(outcome.error);
                break;
            }
            if (outcome.error) throw_system_error(outcome.error);
            start_receive();
            if (outcome.size > max_media_packet) continue;
            auto chunk = decryptor.decrypt(source.request_id, source.host, ByteView(buffer.data(), outcome.size));
            if (!chunk || chunk->sequence < next_expected) continue;
            next_expected = chunk->sequence == std::numeric_limits<std::uint64_t>::max() ? chunk->sequence
                                                                                         : chunk->sequence + 1;
            boost::system::error_code write_error;
            const auto count = co_await asio::async_write(viewer.input, asio::buffer(chunk->data),
                                                          asio::redirect_error(asio::use_awaitable, write_error));
            if (write_error || count != chunk->data.size()) break;
            written += count;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await sources.stop();
    if (failure) std::rethrow_exception(failure);
    if (!player_reaped) co_await stop_child(viewer.process);
    co_return nlohmann::json{{"bytes", written},
                             {"local_address", local_address_text(socket)},
                             {"peer_address", socket_address_text(first->sender)},
                             {"viewed", true}};
}

}  // namespace kestrion::remote_control
