/*
 * Runs either side of a UDP reachability probe. The checker sends a probe with a fresh nonce until
 * a reply returns that nonce from the probed address; the listener waits for a probe that verifies
 * under the shared token, echoes its nonce and finishes. Both bind first, so that the result can
 * name the real local address, and start their time limit after that. Success is a returned
 * result, while a timeout or a socket error is thrown.
 */
#include "direct/p2p_probe.hpp"

#include <algorithm>
#include <array>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "direct/p2p_packet.hpp"
#include "protocol/core/error.hpp"

namespace kestrion {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

// Far above the 53 bytes of a packet, so a longer datagram arrives longer and is refused by its size.
constexpr std::size_t probe_receive_buffer = 256;
constexpr auto probe_resend_period = std::chrono::milliseconds(250);
constexpr const char* probe_timed_out = "direct P2P probe timed out";

struct BoundSocket {
    udp::socket socket;
    UdpEndpoint local_address;
};

// Reads the address back from the system because the requested port may be 0, and only the bound
// socket knows the port it was given.
BoundSocket bind_socket(const asio::any_io_executor& executor, const UdpEndpoint& local) {
    BoundSocket bound{bound_udp_socket(executor, local), {}};
    boost::system::error_code error;
    bound.local_address = bound.socket.local_endpoint(error);
    if (error) throw_system_error(error);
    return bound;
}

// Does not copy the bytes or the destination: the caller must keep both alive until the await
// ends.
asio::awaitable<void> send_to(udp::socket& socket, ByteView bytes, const UdpEndpoint& destination) {
    boost::system::error_code error;
    co_await socket.async_send_to(asio::buffer(bytes.data(), bytes.size()), destination,
                                  asio::redirect_error(asio::use_awaitable, error));
    if (error) throw_system_error(error);
}

asio::awaitable<P2pCheckResult> listen(UdpEndpoint local, P2pSessionToken token, WholeSeconds time_limit) {
    auto [socket, local_address] = bind_socket(co_await asio::this_coro::executor, local);
    // One deadline covers the whole wait, so dropped datagrams do not extend it.
    const auto deadline = deadline_after(time_limit);
    std::array<std::uint8_t, probe_receive_buffer> buffer{};
    for (;;) {
        const auto datagram = co_await receive_before(socket, buffer, deadline);
        if (!datagram) throw_timed_out(probe_timed_out);
        const auto parsed = parse_p2p_packet(ByteView(buffer.data(), datagram->size), P2pPacketKind::probe, token);
        if (const auto* nonce = std::get_if<P2pNonce>(&parsed)) {
            // The nonce ties the reply to its probe, and the different kind keeps a probe that is
            // merely sent back from passing as a reply.
            const P2pPacket reply = p2p_packet(P2pPacketKind::reply, *nonce, token);
            co_await send_to(socket, reply, datagram->sender);
            // The peer address is the source seen here, which address translation can make
            // different from the peer's own local address.
            co_return P2pCheckResult{true, local_address, datagram->sender};
        }
    }
}

asio::awaitable<P2pCheckResult> check(UdpEndpoint peer, UdpEndpoint local, P2pSessionToken token,
                                      WholeSeconds time_limit) {
    if (!same_ip_family(local, peer)) throw Error("bind and peer addresses must use the same IP family");
    auto [socket, local_address] = bind_socket(co_await asio::this_coro::executor, local);
    // One nonce serves the whole run, so a late reply to an earlier probe still counts after a
    // resend.
    const P2pNonce nonce = new_p2p_nonce();
    const P2pPacket probe = p2p_packet(P2pPacketKind::probe, nonce, token);
    const auto deadline = deadline_after(time_limit);
    std::array<std::uint8_t, probe_receive_buffer> buffer{};
    for (;;) {
        co_await send_to(socket, probe, peer);
        const auto now = Clock::now();
        // Tested after the send, so at least one probe goes out. With a limit of one second and no
        // answer, probes leave at about 0, 250, 500 and 750 ms, and a last one just before the
        // timeout is thrown.
        if (now >= deadline) throw Error(probe_timed_out);
        const auto datagram = co_await receive_before(socket, buffer, std::min(deadline, now + probe_resend_period));
        // No datagram means only that this wait of up to 250 ms is over; the deadline test above
        // decides when to give up.
        if (!datagram || !same_socket_address(datagram->sender, peer)) continue;
        const auto parsed = parse_p2p_packet(ByteView(buffer.data(), datagram->size), P2pPacketKind::reply, token);
        const auto* answered = std::get_if<P2pNonce>(&parsed);
        // A reply can be valid under the token and still belong to another run, hence the nonce
        // comparison.
        if (answered && *answered == nonce) co_return P2pCheckResult{true, local_address, datagram->sender};
    }
}

}  // namespace

// Both sides set reachable to true; a failed probe ends in an exception and gives no result to
// write.
nlohmann::json to_json_value(const P2pCheckResult& result) {
    return {{"reachable", result.reachable},
            {"local_address", socket_address_text(result.local_address)},
            {"peer_address", socket_address_text(result.peer_address)}};
}

// Both run on a strand so that a timer's handler and the coroutine never run at once, on any runtime.
asio::awaitable<P2pCheckResult> p2p_listen(UdpEndpoint local, P2pSessionToken token, WholeSeconds time_limit) {
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await asio::co_spawn(strand, listen(local, std::move(token), time_limit), asio::use_awaitable);
}

asio::awaitable<P2pCheckResult> p2p_check(UdpEndpoint peer, UdpEndpoint local, P2pSessionToken token,
                                          WholeSeconds time_limit) {
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await asio::co_spawn(strand, check(peer, local, std::move(token), time_limit),
                                      asio::use_awaitable);
}

}  // namespace kestrion
