// The probe listener and checker over loopback sockets inside one process, with scripted peers.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "direct/p2p_packet.hpp"
#include "direct/p2p_probe.hpp"
#include "protocol/core/error.hpp"
#include "support/coroutine_runner.hpp"

namespace kestrion {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using testing_support::run_coroutine;

// Runs the probe listener and checker as coroutines on an io_context, against each other or
// against sockets the test drives by hand. Tests that only expect an error pass the coroutine to a
// helper that returns its exception; the others spawn both sides on one io_context, let completion
// handlers store the outcomes, and check them after run() has returned. Everything runs on one
// thread, so the shared counters and results need no lock. Sockets are declared after their
// io_context, so they are destroyed before it.
P2pSessionToken uniform_token(std::uint8_t seed) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(seed);
    return P2pSessionToken(std::span<const std::uint8_t, 32>(bytes));
}

// Port 0 lets the system pick a free port, so tests do not collide; the real port has to be read
// back from the bound socket.
const UdpEndpoint loopback_any_port(asio::ip::address_v4::loopback(), 0);

// Rethrows to get at the exception object and returns its messages from the outermost to the
// deepest cause. The pointer must not be null, since rethrowing a null one is undefined.
std::vector<std::string> chain_of(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error_chain(error);
    }
}

// Returns null when the body finishes normally; its result is dropped, because callers want the
// failure alone.
template <typename T>
std::exception_ptr failure_of(asio::awaitable<T> body) {
    try {
        run_coroutine(std::move(body));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// A bound loopback socket that plays the peer; it lives in the test's io_context.
struct ScriptedPeer {
    explicit ScriptedPeer(asio::io_context& io) : socket(io, loopback_any_port) {}
    udp::socket socket;
    // Asks the socket for its address because loopback_any_port, which it was bound to, does not
    // hold the chosen port.
    UdpEndpoint address() const { return socket.local_endpoint(); }
};

TEST(P2pProbe, ListenerAndCheckerWithTheSameTokenReachEachOther) {
    asio::io_context io;
    // Binding a throwaway socket finds a free port both sides can be told in advance. It must be
    // closed before the coroutines run, or the listener's own bind would fail with the address in
    // use.
    udp::socket placeholder(io, loopback_any_port);
    const UdpEndpoint listen_address = placeholder.local_endpoint();
    placeholder.close();

    std::optional<P2pCheckResult> listened, checked;
    asio::co_spawn(io, p2p_listen(listen_address, uniform_token(1), WholeSeconds(5)),
                   [&](std::exception_ptr failure, P2pCheckResult result) {
                       // A fatal assertion leaves just this handler, so the result stays empty and
                       // the check after run() fails too.
                       ASSERT_FALSE(failure);
                       listened = result;
                   });
    asio::co_spawn(io, p2p_check(listen_address, loopback_any_port, uniform_token(1), WholeSeconds(5)),
                   [&](std::exception_ptr failure, P2pCheckResult result) {
                       ASSERT_FALSE(failure);
                       checked = result;
                   });
    // Returns once both coroutines have finished and no work is left on the context.
    io.run();
    ASSERT_TRUE(listened && checked);
    EXPECT_TRUE(listened->reachable && checked->reachable);
    EXPECT_TRUE(same_socket_address(listened->local_address, listen_address));
    EXPECT_TRUE(same_socket_address(checked->peer_address, listen_address));
    // The checker was bound to port 0, so this holds only if it reports the port it really got and
    // the listener reports the source it really saw.
    EXPECT_TRUE(same_socket_address(listened->peer_address, checked->local_address));
    // Compares the whole text, which pins the order of the keys and the form of the addresses as
    // well as the values.
    EXPECT_EQ(to_json_value(*checked).dump(),
              "{\"local_address\":\"" + socket_address_text(checked->local_address) + "\",\"peer_address\":\"" +
                  socket_address_text(listen_address) + "\",\"reachable\":true}");
}

// The listener's timeout carries the timer's error as its cause, so the chain has two messages;
// the checker's timeout has one.
TEST(P2pProbe, ListenerWithZeroLimitTimesOutCausedByItsTimer) {
    const auto failure = failure_of(p2p_listen(loopback_any_port, uniform_token(1), WholeSeconds(0)));
    ASSERT_TRUE(failure);
    EXPECT_EQ(chain_of(failure), (std::vector<std::string>{"direct P2P probe timed out", "deadline has elapsed"}));
}

// The peer never reads while the checker runs. Probes sent to it wait in the receive queue of its
// bound socket and are counted afterwards.
TEST(P2pProbe, CheckerWithZeroLimitSendsOneProbeAndTimesOutWithoutCause) {
    asio::io_context io;
    ScriptedPeer peer(io);
    std::exception_ptr failure;
    asio::co_spawn(io, p2p_check(peer.address(), loopback_any_port, uniform_token(1), WholeSeconds(0)),
                   [&](std::exception_ptr error, P2pCheckResult) { failure = error; });
    io.run();
    ASSERT_TRUE(failure);
    EXPECT_EQ(chain_of(failure), (std::vector<std::string>{"direct P2P probe timed out"}));
    // Without this, the receive that finds the queue empty would block forever; now it sets an
    // error, which ends the loop.
    peer.socket.non_blocking(true);
    std::array<std::uint8_t, 64> buffer{};
    int probes = 0;
    boost::system::error_code error;
    while (peer.socket.receive(asio::buffer(buffer), 0, error) == p2p_packet_size && !error) ++probes;
    EXPECT_EQ(probes, 1);
}

// An IPv6 peer with an IPv4 bind address must be refused with a message of its own and no system
// error beneath it.
TEST(P2pProbe, CheckerRefusesMixedFamiliesBeforeOpeningASocket) {
    const auto peer = UdpEndpoint(asio::ip::address_v6::loopback(), 7000);
    const auto failure = failure_of(p2p_check(peer, UdpEndpoint(udp::v4(), 0), uniform_token(1), WholeSeconds(1)));
    EXPECT_EQ(chain_of(failure), (std::vector<std::string>{"bind and peer addresses must use the same IP family"}));
}

TEST(P2pProbe, ListenerBindFailureIsTheSystemsError) {
    asio::io_context io;
    // Stays open for the whole test, so its port is still held when the listener tries to bind it.
    udp::socket taken(io, loopback_any_port);
    const auto failure = failure_of(p2p_listen(taken.local_endpoint(), uniform_token(1), WholeSeconds(1)));
    // The one-entry chain shows that the system's message comes through without a wrapper of ours
    // around it.
    EXPECT_EQ(chain_of(failure), (std::vector<std::string>{"Address already in use"}));
}

// The peer answers the first probe with datagrams the checker must ignore (each makes it probe again at
// once), then with the right reply.
asio::awaitable<void> answer_after_decoys(udp::socket& peer, udp::socket& stranger, P2pSessionToken token,
                                          int& probes_seen) {
    std::array<std::uint8_t, 256> buffer{};
    UdpEndpoint checker;
    for (;;) {
        const auto size = co_await peer.async_receive_from(asio::buffer(buffer), checker, asio::use_awaitable);
        ++probes_seen;
        const auto parsed = parse_p2p_packet(ByteView(buffer.data(), size), P2pPacketKind::probe, token);
        // Throws if the datagram is not a valid probe for this token. The exception ends the
        // coroutine and reaches the test's completion handler, which reports it as a failure.
        const P2pNonce nonce = std::get<P2pNonce>(parsed);
        P2pNonce stale = nonce;
        // Flipping one bit guarantees a nonce that differs from the current one, whatever its
        // value.
        stale[0] ^= 1;
        // Each round waits for a fresh probe before it answers, so the checker meets one decoy at
        // a time. Every decoy carries a correct tag and is wrong in a single respect: source,
        // nonce or kind.
        switch (probes_seen) {
            case 1:  // a valid reply, from the wrong address
                // The packet is a temporary that lives until the whole co_await expression is
                // done, so its bytes stay valid during the send.
                co_await stranger.async_send_to(asio::buffer(p2p_packet(P2pPacketKind::reply, nonce, token)),
                                                checker, asio::use_awaitable);
                break;
            case 2:  // the right address, but the nonce of another run
                co_await peer.async_send_to(asio::buffer(p2p_packet(P2pPacketKind::reply, stale, token)), checker,
                                            asio::use_awaitable);
                break;
            case 3:  // a probe instead of a reply
                co_await peer.async_send_to(asio::buffer(p2p_packet(P2pPacketKind::probe, nonce, token)), checker,
                                            asio::use_awaitable);
                break;
            default:
                co_await peer.async_send_to(asio::buffer(p2p_packet(P2pPacketKind::reply, nonce, token)), checker,
                                            asio::use_awaitable);
                // Leaves no receive pending, which would otherwise keep run() from returning.
                co_return;
        }
    }
}

TEST(P2pProbe, CheckerIgnoresForeignSourcesStaleNoncesAndProbes) {
    asio::io_context io;
    ScriptedPeer peer(io);
    ScriptedPeer stranger(io);
    int probes_seen = 0;
    // The coroutine keeps references to both sockets and the counter, so all three must outlive
    // the run below.
    asio::co_spawn(io, answer_after_decoys(peer.socket, stranger.socket, uniform_token(4), probes_seen),
                   [](std::exception_ptr failure) {
                       if (failure) ADD_FAILURE() << "peer: " << chain_of(failure).front();
                   });
    std::optional<P2pCheckResult> checked;
    asio::co_spawn(io, p2p_check(peer.address(), loopback_any_port, uniform_token(4), WholeSeconds(5)),
                   [&](std::exception_ptr failure, P2pCheckResult result) {
                       if (!failure) checked = result;
                       else ADD_FAILURE() << chain_of(failure).front();
                   });
    io.run();
    ASSERT_TRUE(checked) << probes_seen << " probes seen";
    // Three decoys, each followed by a new probe, and the fourth probe that gets the real reply. A
    // lower count would mean that a decoy was accepted.
    EXPECT_EQ(probes_seen, 4);
    EXPECT_TRUE(same_socket_address(checked->peer_address, peer.address()));
}

// Datagrams the listener must drop before the real probe: it answers only the last one.
TEST(P2pProbe, ListenerDropsForeignDatagramsAndAnswersTheFirstValidProbe) {
    asio::io_context io;
    udp::socket placeholder(io, loopback_any_port);
    const UdpEndpoint listen_address = placeholder.local_endpoint();
    placeholder.close();
    ScriptedPeer checker(io);

    P2pNonce nonce{};
    nonce.fill(7);
    const P2pSessionToken token = uniform_token(2);
    const P2pPacket valid = p2p_packet(P2pPacketKind::probe, nonce, token);
    // In order: one byte short, one byte long, 300 bytes of 'K' that match just the first letter
    // of the magic, a correctly tagged reply where a probe is due, and a probe tagged with another
    // token.
    std::vector<Bytes> decoys = {
        Bytes(valid.begin(), valid.end() - 1),
        [&] { Bytes b(valid.begin(), valid.end()); b.push_back(0); return b; }(),
        Bytes(300, 0x4b),
        [&] { const auto p = p2p_packet(P2pPacketKind::reply, nonce, token); return Bytes(p.begin(), p.end()); }(),
        [&] {
            const auto p = p2p_packet(P2pPacketKind::probe, nonce, uniform_token(3));
            return Bytes(p.begin(), p.end());
        }(),
    };

    std::optional<P2pCheckResult> listened;
    // Spawned before the sender so that it starts first; a failure leaves the result empty, which
    // the check after run() reports.
    asio::co_spawn(io, p2p_listen(listen_address, token, WholeSeconds(5)),
                   [&](std::exception_ptr failure, P2pCheckResult result) {
                       if (!failure) listened = result;
                   });
    std::array<std::uint8_t, 256> answer{};
    std::size_t answer_size = 0;
    // The lambda is passed uncalled, so co_spawn keeps the closure and its captured references
    // alive while the coroutine runs.
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            // Gives the listener, started first on the same thread, time to bind.
            asio::steady_timer settle(io, std::chrono::milliseconds(100));
            co_await settle.async_wait(asio::use_awaitable);
            // One socket sends them one after another, with the valid probe last, so the listener
            // has to get past all five decoys.
            for (const auto& decoy : decoys) {
                co_await checker.socket.async_send_to(asio::buffer(decoy), listen_address, asio::use_awaitable);
            }
            co_await checker.socket.async_send_to(asio::buffer(valid), listen_address, asio::use_awaitable);
            answer_size = co_await checker.socket.async_receive(asio::buffer(answer), asio::use_awaitable);
        },
        asio::detached);
    io.run();
    ASSERT_TRUE(listened);
    EXPECT_TRUE(same_socket_address(listened->peer_address, checker.address()));
    // Only the received bytes are parsed: the length must be exactly 53, so the full 256-byte
    // buffer would be refused.
    const auto reply = parse_p2p_packet(ByteView(answer.data(), answer_size), P2pPacketKind::reply, token);
    ASSERT_TRUE(std::holds_alternative<P2pNonce>(reply));
    EXPECT_EQ(std::get<P2pNonce>(reply), nonce);
    // The listener has finished by now, so any second answer would already be queued. Non-blocking
    // mode turns an empty queue into would_block instead of a hang.
    checker.socket.non_blocking(true);
    boost::system::error_code error;
    checker.socket.receive(asio::buffer(answer), 0, error);
    EXPECT_EQ(error, asio::error::would_block) << "the listener answers exactly once";
}

}  // namespace
}  // namespace kestrion
