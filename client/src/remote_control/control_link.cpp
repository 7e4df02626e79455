/*
 * Opens an encrypted input channel to a host over UDP and sends events on it. A signed offer is
 * repeated until an answer arrives or time runs out, the answer is checked to give a key, and that
 * key goes into the link's encryptor together with the connected socket. Later events are
 * encrypted one per datagram and sent without waiting for a reply.
 */
#include "remote_control/control_link.hpp"

#include <algorithm>
#include <array>

#include <boost/asio/buffer.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "protocol/control_handshake/control_handshake.hpp"
#include "protocol/core/error.hpp"
#include "protocol/json/record.hpp"
#include "protocol/remote_input/event_text.hpp"

namespace kestrion::remote_control {

namespace asio = boost::asio;

asio::awaitable<std::optional<control_handshake::Answer>> exchange_offer(asio::ip::udp::socket& socket,
                                                                          const std::string& offer,
                                                                          Clock::time_point deadline,
                                                                          std::chrono::milliseconds resend_period) {
    // One byte more than the limit makes an oversized datagram visible: it fills limit + 1 bytes,
    // where an exact buffer would cut it to a size that looks allowed.
    std::array<std::uint8_t, handshake_datagram_limit + 1> buffer{};
    for (;;) {
        if (Clock::now() >= deadline) co_return std::nullopt;
        boost::system::error_code sent;
        co_await socket.async_send(asio::buffer(offer), asio::redirect_error(asio::use_awaitable, sent));
        if (sent) throw_system_error(sent);
        // The last wait is cut to the deadline: with 100 ms left and a resend period of 250 ms, it
        // lasts 100 ms.
        const auto wait_end = std::min(deadline, Clock::now() + resend_period);
        const auto datagram = co_await receive_before(socket, buffer, wait_end);
        // Silence and oversized datagrams both lead back to the deadline check and another send of
        // the same offer.
        if (!datagram) continue;
        if (datagram->size > handshake_datagram_limit) continue;
        try {
            co_return json::from_json_bytes<control_handshake::Answer>(ByteView(buffer.data(), datagram->size));
        } catch (const std::exception&) {
            // Not an answer: resend at once.
        }
    }
}

asio::awaitable<ControlLink> open_control_link(const SigningKey& identity, const SenderTarget& target) {
    // Taken before any other step, so one time limit covers the set-up and all resends.
    const auto deadline = deadline_after(target.handshake_timeout);
    auto socket = bound_udp_socket(co_await asio::this_coro::executor, target.bind);
    boost::system::error_code connected;
    // Connecting a UDP socket sends nothing; it fixes the destination and makes the kernel drop
    // datagrams from other addresses.
    socket.connect(target.peer, connected);
    if (connected) throw_system_error(connected);

    auto created = control_handshake::create_offer(identity, target.request_id);
    // Serialised once, so every resend carries the same offer and any answer fits the one pending
    // state kept for finish_offer.
    const std::string offer = json::to_compact_json(created.offer);
    const auto answer = co_await exchange_offer(socket, offer, deadline, offer_resend_period);
    if (!answer) throw_timed_out("timed out waiting for the authenticated control handshake");

    // Consumes the pending state, so a rejected answer ends the attempt instead of waiting for
    // another.
    auto key = control_handshake::finish_offer(std::move(created.pending), target.host, *answer);
    if (!key) {
        throw Error(fmt::format("remote-control handshake rejected: {}",
                                control_handshake::handshake_error_name(key.error())));
    }
    co_return ControlLink{std::move(socket), ControlEncryptor(std::move(*key)), target.request_id,
                          identity.public_key()};
}

// The coroutine starts only when awaited, so the text behind the view has to stay alive until
// then. Text that fails to parse throws before anything is sent.
asio::awaitable<void> send_event(ControlLink& link, std::string_view text) {
    co_await send_input(link, remote_input::parse_input_event(text));
}

asio::awaitable<void> send_input(ControlLink& link, const remote_input::InputEvent& event) {
    // The request id and the sender's own key go into each encryption, both fixed when the link
    // was opened.
    const auto packet = link.encryptor.encrypt(link.request_id, link.own_key, event);
    if (!packet) {
        throw Error(fmt::format("cannot encrypt input event: {}", control_crypto_error_name(packet.error())));
    }
    boost::system::error_code sent;
    // The packet is a local of this coroutine and so outlives the asynchronous send that reads it.
    co_await link.socket.async_send(asio::buffer(*packet), asio::redirect_error(asio::use_awaitable, sent));
    if (sent) throw_system_error(sent);
}

}  // namespace kestrion::remote_control
