/*
 * Streams a desktop one way over UDP, with a sharing coroutine and a viewing coroutine that mirror
 * each other. Both finish a signed handshake first, then seal or open media packets with the key
 * it gave. Each then runs one loop over competing sources: data, an interrupt and, for the viewer,
 * the player's exit. A data source is started again after it delivers, and all sources are stopped
 * before the function returns or rethrows, because they use buffers and handles in its frame.
 */
#include "remote_control/direct_screen_share.hpp"

#include <array>
#include <csignal>
#include <cstdio>
#include <limits>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "async/asio_frame_warning.hpp"
#include "async/ready_sources.hpp"
#include "direct/socket_address.hpp"
#include "protocol/control_handshake/control_handshake.hpp"
#include "protocol/core/error.hpp"
#include "protocol/json/record.hpp"
#include "protocol/p2p_media_crypto/media_packet.hpp"
#include "remote_control/control_link.hpp"
#include "remote_control/direct_stream_report.hpp"
#include "remote_control/offer_wait.hpp"
#include "screen_share/capture_encoder.hpp"
#include "screen_share/media_processes.hpp"

namespace kestrion::remote_control {

namespace asio = boost::asio;

namespace {

// Used by the sharing side, which is the one that sends the offer. Unanswered, it goes out at
// about 0, 400 and 800 ms, and so on until the deadline.
constexpr std::chrono::milliseconds viewer_offer_resend_period{400};
constexpr OfferWords viewer_offer_words{"invalid P2P screen handshake offer", "P2P screen handshake rejected: ",
                                        "timed out waiting for the P2P screen host"};
constexpr const char* player_missing = "FFplay is required to view P2P screen shares; install ffmpeg and retry";

// One outcome type for every source of a loop: a byte count (0 also for "ended") or an error.
struct Outcome {
    // Must be looked at before the size, since a failed operation also leaves a size of 0.
    boost::system::error_code error;
    std::size_t size = 0;
};

asio::awaitable<Outcome> read_some(asio::posix::stream_descriptor& pipe, std::span<std::uint8_t> buffer) {
    Outcome outcome;
    // The error is stored instead of thrown, so the loop can tell the end of the pipe from a real
    // failure. The buffer has to stay alive until the read completes or is cancelled.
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
    // Waiting reaps the child. An error here is dropped because the stream's result is already
    // settled.
    try {
        co_await process.wait();
    } catch (const std::exception&) {
    }
}

// The sharing side resends its offer until an answer reaches it; when all three copies were lost, the
// copy gets the same answer again (a second accept would carry another key). Send errors are left to
// the stream's own receive.
asio::awaitable<void> answer_resent_offer(asio::ip::udp::socket& socket, const AcceptedOffer& handshake,
                                          ByteView datagram) {
    // Only an exact copy of the accepted offer gets a reply; any other datagram that failed to
    // decrypt is ignored. The comparison is done before the first suspension, while the caller's
    // receive buffer still holds this datagram.
    if (as_text(datagram) != handshake.offer) co_return;
    boost::system::error_code ignored;
    co_await socket.async_send(asio::buffer(handshake.answer), asio::redirect_error(asio::use_awaitable, ignored));
}

void report(std::string_view line) {
    std::fputs((std::string(line) + "\n").c_str(), stderr);
    std::fflush(stderr);
}

std::string local_address_text(const asio::ip::udp::socket& socket) {
    boost::system::error_code error;
    const auto local = socket.local_endpoint(error);
    if (error) throw_system_error(error);
    return socket_address_text(local);
}

}  // namespace

KESTRION_ASIO_FRAME_WARNING_OFF
asio::awaitable<nlohmann::json> share_desktop_p2p(const SigningKey& identity, ShareTarget target) {
    auto executor = co_await asio::this_coro::executor;
    const auto encoder = co_await screen_share::select_encoder();
    // The capture is started before any network step, so a failure to launch it surfaces before
    // the viewer is contacted. Output written during the handshake waits in the pipe.
    auto capture = screen_share::spawn_capture(executor, target.settings, encoder);
    auto output = capture.process.take_stdout();
    if (!output) throw Error("cannot read FFmpeg output");

    // Counted from here, so the time spent choosing an encoder and starting the capture does not
    // shorten the handshake.
    const auto deadline = deadline_after(target.handshake_timeout);
    auto socket = bound_udp_socket(executor, target.bind);
    boost::system::error_code connected;
    // Connecting a UDP socket sends nothing; it fixes the destination and makes the kernel drop
    // datagrams from other addresses.
    socket.connect(target.peer, connected);
    if (connected) throw_system_error(connected);
    auto created = control_handshake::create_offer(identity, target.request_id);
    const auto answer =
        co_await exchange_offer(socket, json::to_compact_json(created.offer), deadline, viewer_offer_resend_period);
    if (!answer) throw_timed_out("timed out waiting for the P2P screen viewer");
    // Consumes the pending half kept from create_offer, so one offer can be finished only once.
    // The answer is checked against the expected viewer's key.
    auto key = control_handshake::finish_offer(std::move(created.pending), target.viewer, *answer);
    if (!key) {
        throw Error(fmt::format("P2P screen handshake rejected: {}", control_handshake::handshake_error_name(key.error())));
    }
    MediaEncryptor encryptor(std::move(*key));
    report(direct_stream_sending_report);

    enum : std::size_t { capture_source, interrupt_source, source_count };
    // One buffer serves every read, so a new read may start only when the previous chunk has been
    // encrypted.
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
            // An interrupt is a normal end: the loop stops and the byte count is still returned.
            if (ready == interrupt_source) {
                if (outcome.error) throw_system_error(outcome.error);
                break;
            }
            // The end of FFmpeg's output also ends the share normally, whether it shows as eof or
            // as an empty read.
            if (outcome.error == asio::error::eof || (!outcome.error && outcome.size == 0)) break;
            if (outcome.error) throw_system_error(outcome.error);
            // One read becomes one packet, whatever its length: a read of 700 bytes is sealed and
            // sent as it is, without waiting to fill the chunk.
            const auto packet = encryptor.encrypt(target.request_id, identity.public_key(),
                                                  ByteView(chunk.data(), outcome.size));
            if (!packet) throw Error(fmt::format("cannot encrypt P2P media: {}", media_crypto_error_name(packet.error())));
            boost::system::error_code sent;
            co_await socket.async_send(asio::buffer(*packet), asio::redirect_error(asio::use_awaitable, sent));
            // On a connected socket this can also be an earlier send's failure, such as the peer's
            // port being closed. It ends the share with an error.
            if (sent) throw_system_error(sent);
            // Counts media bytes before sealing, not the size of the packets on the wire.
            sent_bytes += outcome.size;
            // Reading again only after the send keeps a single chunk in flight, so a slow socket
            // holds back FFmpeg through its pipe.
            start_read();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Awaited outside the handler because co_await is not allowed inside a catch block; the error
    // is carried here in `failure`.
    co_await sources.stop();
    if (failure) std::rethrow_exception(failure);
    co_await stop_child(capture.process);
    co_return nlohmann::json{{"bytes", sent_bytes},
                             {"local_address", local_address_text(socket)},
                             {"peer_address", socket_address_text(target.peer)},
                             {"shared", true}};
}
KESTRION_ASIO_FRAME_WARNING_ON

KESTRION_ASIO_FRAME_WARNING_OFF
asio::awaitable<nlohmann::json> watch_screen_p2p(const SigningKey& identity, WatchSource source) {
    auto executor = co_await asio::this_coro::executor;
    auto socket = bound_udp_socket(executor, source.bind);
    // The host is authenticated before the player is launched, so a wait that times out never
    // opens a player.
    auto handshake = co_await wait_for_offer(socket, identity, source.request_id, source.host,
                                             deadline_after(source.timeout), max_media_packet, viewer_offer_words);
    co_await answer_and_connect(socket, handshake);

    auto viewer = screen_share::spawn_viewer(executor, player_missing);
    MediaDecryptor decryptor(std::move(handshake.key));
    // One byte larger than the largest packet. A longer datagram is cut to the buffer's size and
    // shows up as max_media_packet + 1, which the loop discards; with an exact fit it would look
    // like a full packet.
    std::array<std::uint8_t, max_media_packet + 1> buffer{};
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
        // An empty outcome is enough, as the loop only needs to know which source became ready.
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
                // The wait has already collected the player, so the cleanup at the end must not
                // kill or wait for it again.
                player_reaped = true;
                break;
            }
            if (ready == interrupt_source) {
                if (outcome.error) throw_system_error(outcome.error);
                break;
            }
            if (outcome.error) throw_system_error(outcome.error);
            // The next receive writes into the same buffer, so this datagram must be fully read
            // before the loop suspends again. Decryption is a plain call, and the awaits after it
            // no longer need the raw bytes.
            start_receive();
            if (outcome.size > max_media_packet) continue;
            const ByteView datagram(buffer.data(), outcome.size);
            auto chunk = decryptor.decrypt(source.request_id, source.host, datagram);
            // A datagram that does not open is not an error: it is either the host's repeated
            // offer or noise, and watching goes on.
            if (!chunk) {
                co_await answer_resent_offer(socket, handshake, datagram);
                continue;
            }
            // Drops late and repeated chunks, as the player needs its bytes in order. For
            // sequences 0, 1, 3, 2 the expected value goes 1, 2, 4, and 2 is then skipped; the gap
            // is not waited for.
            if (chunk->sequence < next_expected) continue;
            // At the largest sequence the value stays put; adding 1 would wrap to 0 and let every
            // older chunk through.
            next_expected = chunk->sequence == std::numeric_limits<std::uint64_t>::max() ? chunk->sequence
                                                                                         : chunk->sequence + 1;
            boost::system::error_code write_error;
            const auto count = co_await asio::async_write(viewer.input, asio::buffer(chunk->data),
                                                          asio::redirect_error(asio::use_awaitable, write_error));
            // A player that no longer takes input means the viewer has closed it, so this ends the
            // watch normally instead of throwing.
            if (write_error || count != chunk->data.size()) break;
            // `written` is still 0 only until the first bytes reach the player, so the report
            // appears once.
            if (written == 0 && count != 0) report(direct_stream_receiving_report);
            written += count;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancels the pending receive, player wait and interrupt before the frame that holds their
    // buffer and handles goes away.
    co_await sources.stop();
    if (failure) std::rethrow_exception(failure);
    if (!player_reaped) co_await stop_child(viewer.process);
    co_return nlohmann::json{{"bytes", written},
                             {"local_address", local_address_text(socket)},
                             {"peer_address", socket_address_text(handshake.sender)},
                             {"viewed", true}};
}
KESTRION_ASIO_FRAME_WARNING_ON

}  // namespace kestrion::remote_control
