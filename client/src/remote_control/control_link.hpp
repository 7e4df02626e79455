#pragma once
// The connection both sender commands share: bound, connected, handshaken, ready to seal events.

#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include "protocol/control_handshake/handshake_messages.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/remote_input/input_event.hpp"
#include "protocol/remote_input_crypto/control_packet.hpp"
#include "remote_control/control_sender.hpp"

namespace kestrion::remote_control {

// How long the initiator waits for an answer before it sends the same offer again.
inline constexpr std::chrono::milliseconds offer_resend_period{500};
inline constexpr std::size_t handshake_datagram_limit = 1024;

struct ControlLink {
    boost::asio::ip::udp::socket socket;
    ControlEncryptor encryptor;
    Uuid request_id;
    PublicKey own_key;
};

// Sends the offer on the connected socket, again after each `resend_period` without an answer and at
// once after a datagram that is not one; the first answer that decodes, or nothing at the deadline.
boost::asio::awaitable<std::optional<control_handshake::Answer>> exchange_offer(
    boost::asio::ip::udp::socket& socket, const std::string& offer, Clock::time_point deadline,
    std::chrono::milliseconds resend_period);

// Binds, connects and runs the handshake within the target's time limit (see control_sender.hpp).
boost::asio::awaitable<ControlLink> open_control_link(const SigningKey& identity, const SenderTarget& target);

// Parses, seals and sends one event text as one datagram.
boost::asio::awaitable<void> send_event(ControlLink& link, std::string_view text);

// Seals and sends one event as one datagram.
boost::asio::awaitable<void> send_input(ControlLink& link, const remote_input::InputEvent& event);

}  // namespace kestrion::remote_control
