/*
 * Learns the addresses of one UDP socket from a single exchange with a STUN server. The server
 * text becomes one endpoint, a socket is bound and connected to it, and the address in the answer
 * is compared with the socket's own. The order matters: the local address is read only after the
 * connect, and the transaction id made for the request is needed again to parse the answer.
 * Failures leave as exceptions, so a returned list holds one or two entries, which the JSON
 * functions turn into objects.
 */
#include "direct/candidates.hpp"

#include <cerrno>
#include <chrono>
#include <system_error>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "async/asio_frame_warning.hpp"
#include "direct/stun_message.hpp"
#include "direct/udp_socket.hpp"
#include "protocol/core/error.hpp"

namespace kestrion {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

constexpr auto stun_answer_wait = std::chrono::seconds(3);
constexpr std::size_t largest_stun_response = 1024;

// Every address the text names, in the lookup's order; an address text names itself.
asio::awaitable<std::vector<UdpEndpoint>> lookup(const std::string& stun_server) {
    if (auto literal = parse_socket_address(stun_server)) co_return std::vector<UdpEndpoint>{*literal};

    // The last colon splits host from port, so "::1:3478" gives host "::1" and port "3478".
    const auto colon = stun_server.rfind(':');
    if (colon == std::string::npos) throw Error("invalid socket address");
    std::string host = stun_server.substr(0, colon);
    const std::string port = stun_server.substr(colon + 1);
    // The port stays text for the resolver; parse_port only checks it, so "70000" or "stun" is
    // refused before any lookup.
    if (!parse_port(port)) throw Error("invalid port value");
    // Brackets are address notation and not part of the name to resolve. The size test also keeps
    // front() and back() off an empty host, as in ":3478".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

    udp::resolver resolver(co_await asio::this_coro::executor);
    boost::system::error_code error;
    const auto results = co_await resolver.async_resolve(host, port, udp::resolver::numeric_service,
                                                         asio::redirect_error(asio::use_awaitable, error));
    if (error) throw Error(error.message());
    std::vector<UdpEndpoint> addresses;
    for (const auto& entry : results) addresses.push_back(entry.endpoint());
    co_return addresses;
}

// Only the first answer is used: the others are not tried.
asio::awaitable<UdpEndpoint> resolve_stun_server(const std::string& stun_server) {
    std::vector<UdpEndpoint> addresses;
    try {
        // A malformed text and a failed lookup both end in the handler below, which adds the
        // server text as context.
        addresses = co_await lookup(stun_server);
    } catch (...) {
        throw_with_context(fmt::format("cannot resolve STUN server {}", stun_server));
    }
    if (addresses.empty()) throw Error("STUN server resolved to no addresses");
    co_return addresses.front();
}

// Port 0 lets the system pick a free port. The family follows the server's, or the family check in
// gather would refuse the default.
UdpEndpoint unspecified_address_like(const UdpEndpoint& server) {
    if (server.address().is_v6()) return UdpEndpoint(udp::v6(), 0);
    return UdpEndpoint(udp::v4(), 0);
}

KESTRION_ASIO_FRAME_WARNING_OFF
asio::awaitable<std::vector<P2pCandidate>> gather(std::string stun_server, std::optional<UdpEndpoint> bind) {
    const UdpEndpoint server = co_await resolve_stun_server(stun_server);
    const UdpEndpoint local = bind.value_or(unspecified_address_like(server));
    // Only a bind address given by the caller can fail here, since the default is built from the
    // server's family.
    if (!same_ip_family(local, server)) throw Error("candidate bind and STUN server must use the same IP family");

    udp::socket socket = bound_udp_socket(co_await asio::this_coro::executor, local);
    boost::system::error_code error;
    // Connected, the socket hears only the server, and its local address names the outgoing interface.
    socket.connect(server, error);
    if (error) throw_system_error(error);
    const UdpEndpoint host = socket.local_endpoint(error);
    if (error) throw_system_error(error);

    const StunTransactionId transaction_id = new_stun_transaction_id();
    const StunBindingRequest request = stun_binding_request(transaction_id);
    // The buffer only refers to the request, which therefore has to stay alive in this frame until
    // the send completes.
    co_await socket.async_send(asio::buffer(request), asio::redirect_error(asio::use_awaitable, error));
    if (error) throw_system_error(error);

    // The spare byte makes an oversized answer visible: one that fills all 1025 bytes is refused
    // below, while one of 1024 passes. With a buffer of 1024 the two would look the same.
    std::array<std::uint8_t, largest_stun_response + 1> buffer{};
    // The three seconds start once the send is done, so a slow name lookup does not use them up.
    const auto datagram = co_await receive_before(socket, buffer, Clock::now() + stun_answer_wait);
    if (!datagram) throw_timed_out("STUN server timed out");
    if (datagram->size > largest_stun_response) throw Error(std::generic_category().message(EMSGSIZE));
    const UdpEndpoint mapped = parse_stun_address(ByteView(buffer.data(), datagram->size), transaction_id);

    std::vector<P2pCandidate> candidates;
    candidates.push_back({std::string(candidate_kind_host), std::string(candidate_transport_udp), host});
    if (!same_socket_address(mapped, host)) {
        candidates.push_back(
            {std::string(candidate_kind_server_reflexive), std::string(candidate_transport_udp), mapped});
    }
    co_return candidates;
}
KESTRION_ASIO_FRAME_WARNING_ON

}  // namespace

nlohmann::json to_json_value(const P2pCandidate& candidate) {
    // Each inner pair starts with a string, which makes the JSON library build an object here and
    // not an array.
    return {{"kind", candidate.kind},
            {"transport", candidate.transport},
            {"address", socket_address_text(candidate.address)}};
}

nlohmann::json to_json_value(const std::vector<P2pCandidate>& candidates) {
    // Starts as an array so that an empty list is written as [] and not as null.
    auto list = nlohmann::json::array();
    for (const auto& candidate : candidates) list.push_back(to_json_value(candidate));
    return list;
}

// Takes the text by value: the body runs only once awaited, when a caller's temporary could
// already be gone.
asio::awaitable<std::vector<P2pCandidate>> gather_candidates_on(std::string stun_server,
                                                                std::optional<UdpEndpoint> bind) {
    // On a strand the timer's handler and the coroutine never run at once, on any runtime.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    // Awaiting the spawned coroutine hands its list, or its exception, back to this one.
    co_return co_await asio::co_spawn(strand, gather(std::move(stun_server), bind), asio::use_awaitable);
}

asio::awaitable<std::vector<P2pCandidate>> gather_candidates(std::string stun_server) {
    co_return co_await gather_candidates_on(std::move(stun_server), std::nullopt);
}

}  // namespace kestrion
