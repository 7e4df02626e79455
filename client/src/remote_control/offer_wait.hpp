#pragma once
// The responder's wait for the initiator's signed offer, shared by the remote-control host and the
// direct-screen viewer. Both listen on an open port for a long time, so a datagram that is not a valid
// offer from the expected peer is ignored instead of ending the wait; the last refusal becomes the
// cause of the time-out.

#include <cstddef>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include "direct/udp_socket.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/remote_input_crypto/control_packet.hpp"

namespace kestrion::remote_control {

// The texts of one command's handshake errors.
struct OfferWords {
    const char* invalid_offer;     // a datagram that does not decode as an offer
    const char* rejected_prefix;   // followed by the handshake error's name
    const char* timed_out;         // no valid offer before the deadline
};

struct AcceptedOffer {
    ControlKey key;
    std::string offer;    // the offer's bytes, to recognise a resent copy
    std::string answer;   // the encoded answer, which such a copy gets again
    boost::asio::ip::udp::endpoint sender;
};

// Datagrams longer than `datagram_limit` are ignored without a word. Receive errors are thrown.
boost::asio::awaitable<AcceptedOffer> wait_for_offer(boost::asio::ip::udp::socket& socket, const SigningKey& identity,
                                                     const Uuid& request_id, const PublicKey& initiator,
                                                     Clock::time_point deadline, std::size_t datagram_limit,
                                                     const OfferWords& words);

// Sends the answer three times in a row to the offer's sender, then connects the socket to it, so that
// only the initiator's datagrams arrive from here on. Send and connect failures are thrown.
boost::asio::awaitable<void> answer_and_connect(boost::asio::ip::udp::socket& socket, const AcceptedOffer& accepted);

}  // namespace kestrion::remote_control
