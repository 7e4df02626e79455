/*
 * Takes the responder through the handshake in two steps that the caller runs in order. The first
 * reads datagrams until one decodes and is accepted as the expected initiator's offer, and returns
 * the key, both texts and the sender's address. The second uses that result to send the answer and
 * tie the socket to the sender. Until then the socket takes datagrams from anyone, so refusals are
 * remembered, not thrown.
 */
#include "remote_control/offer_wait.hpp"

#include <optional>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform_input/caused_error.hpp"
#include "protocol/control_handshake/control_handshake.hpp"
#include "protocol/core/error.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::remote_control {

namespace asio = boost::asio;

namespace {

// Nothing acknowledges the answer; copies make a lost one unlikely.
constexpr int answer_copies = 3;

}  // namespace

asio::awaitable<AcceptedOffer> wait_for_offer(asio::ip::udp::socket& socket, const SigningKey& identity,
                                                     const Uuid& request_id, const PublicKey& initiator,
                                                     Clock::time_point deadline, std::size_t datagram_limit,
                                                     const OfferWords& words) {
    // With a limit of 1024, a datagram of 2000 bytes fills all 1025 and is seen to be too long.
    std::vector<std::uint8_t> buffer(datagram_limit + 1);  // one more, to tell an overlong datagram
    // Holds the latest refusal only. An overlong datagram leaves it as it was.
    std::optional<std::string> last_refusal;
    for (;;) {
        const auto datagram = co_await receive_before(socket, buffer, deadline);
        if (!datagram) break;
        if (datagram->size > datagram_limit) continue;
        const auto text = as_text(ByteView(buffer.data(), datagram->size));
        control_handshake::Offer offer;
        try {
            offer = json::from_json_text<control_handshake::Offer>(text);
        } catch (const std::exception&) {
            last_refusal = words.invalid_offer;
            continue;
        }
        auto accepted = control_handshake::accept_offer(identity, request_id, initiator, offer);
        if (!accepted) {
            last_refusal = std::string(words.rejected_prefix) +
                           std::string(control_handshake::handshake_error_name(accepted.error()));
            continue;
        }
        // The offer's text is copied out of the receive buffer, which goes away with this
        // coroutine.
        co_return AcceptedOffer{std::move(accepted->key), std::string(text), json::to_compact_json(accepted->answer),
                                datagram->sender};
    }
    // The time-out stays the main error; the refusal is attached only if some datagram was
    // refused, otherwise the plain time-out is thrown.
    if (last_refusal) platform_input::throw_caused_by(words.timed_out, *last_refusal);
    throw_timed_out(words.timed_out);
}

asio::awaitable<void> answer_and_connect(asio::ip::udp::socket& socket, const AcceptedOffer& accepted) {
    for (int copy = 0; copy < answer_copies; ++copy) {
        boost::system::error_code sent;
        co_await socket.async_send_to(asio::buffer(accepted.answer), accepted.sender,
                                      asio::redirect_error(asio::use_awaitable, sent));
        if (sent) throw_system_error(sent);
    }
    // Connecting comes after acceptance because the peer's address is known only from the datagram
    // that carried the valid offer.
    boost::system::error_code connected;
    socket.connect(accepted.sender, connected);
    if (connected) throw_system_error(connected);
}

}  // namespace kestrion::remote_control
