// Candidate gathering over loopback sockets with a scripted STUN server in the same process.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/asio_frame_warning.hpp"
#include "direct/candidates.hpp"
#include "protocol/core/bytes.hpp"
#include "protocol/core/error.hpp"
#include "support/coroutine_runner.hpp"

namespace kestrion {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using testing_support::run_coroutine;

// Runs candidate gathering against a UDP socket on loopback that either answers once through
// answer_with_size or stays silent, and checks the candidates or the chain of error messages. The
// tests with an answer put server and gathering on one io_context and run it until both have
// finished. Those expecting a timeout or an early refusal hand the coroutine to failure_chain,
// which runs it to its end and lists the messages with the outer context first and the cause after
// it. A run that succeeds gives "no failure", so it cannot match an expected chain.
std::vector<std::string> failure_chain(asio::awaitable<std::vector<P2pCandidate>> body) {
    try {
        run_coroutine(std::move(body));
    } catch (const std::exception& error) {
        return error_chain(error);
    }
    return {"no failure"};
}

// Answers one Binding Request with `size` bytes: a success response for its transaction carrying an
// XOR-MAPPED-ADDRESS of 192.0.2.1:32853, then an unknown attribute that fills the message.
KESTRION_ASIO_FRAME_WARNING_OFF
asio::awaitable<void> answer_with_size(udp::socket& server, std::size_t size) {
    std::array<std::uint8_t, 2048> buffer{};
    UdpEndpoint client;
    const auto received = co_await server.async_receive_from(asio::buffer(buffer), client, asio::use_awaitable);
    // A Binding Request without attributes is just the 20-byte header that is copied next.
    EXPECT_EQ(received, 20u);
    // Starting from the request keeps its cookie and transaction id, which the answer must repeat
    // to be accepted; the type and length are then overwritten.
    Bytes response(buffer.begin(), buffer.begin() + 20);
    response[0] = 0x01;
    response[1] = 0x01;
    // The size has to be at least 36: 20 for the header, 12 for the address attribute and 4 for
    // the filler's header. Below that the unsigned subtractions here or for the filler wrap
    // around. A size of 1024 gives a length of 1004, or 03 ec.
    const std::size_t length = size - 20;
    response[2] = static_cast<std::uint8_t>(length >> 8);
    response[3] = static_cast<std::uint8_t>(length);
    // An IPv4 address is masked with the cookie alone, so these bytes are right whatever
    // transaction id the request drew.
    const Bytes xor_mapped = {0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43};
    response.insert(response.end(), xor_mapped.begin(), xor_mapped.end());
    // For 1024 bytes this is 1024 - 32 - 4 = 988; resize below then adds that many zeros as the
    // attribute's value.
    const std::size_t filler = size - response.size() - 4;
    response.insert(response.end(),
                    {0x80, 0x28, static_cast<std::uint8_t>(filler >> 8), static_cast<std::uint8_t>(filler)});
    response.resize(size, 0);
    co_await server.async_send_to(asio::buffer(response), client, asio::use_awaitable);
}
KESTRION_ASIO_FRAME_WARNING_ON

std::string loopback_server_text(const udp::socket& server) {
    // The sockets are bound to port 0, so the port the system picked has to be read back from the
    // socket.
    return socket_address_text(server.local_endpoint());
}

TEST(GatherCandidates, ServerReflexiveAddressFollowsTheHostCandidate) {
    asio::io_context io;
    udp::socket server(io, UdpEndpoint(asio::ip::address_v4::loopback(), 0));
    asio::co_spawn(io, answer_with_size(server, 1024), asio::detached);
    std::vector<P2pCandidate> candidates;
    asio::co_spawn(io, gather_candidates(loopback_server_text(server)),
                   [&](std::exception_ptr failure, std::vector<P2pCandidate> result) {
                       EXPECT_FALSE(failure);
                       candidates = std::move(result);
                   });
    // Returns once both coroutines have ended, so the handler has filled the candidates by then.
    // The server coroutine holds a reference to the socket, which therefore has to outlive this
    // call.
    io.run();
    // An assertion that stops the test here keeps the indexing below within the vector.
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].kind, "host");
    EXPECT_EQ(candidates[0].address.address().to_string(), "127.0.0.1");
    EXPECT_NE(candidates[0].address.port(), 0);
    EXPECT_EQ(to_json_value(candidates[1]).dump(),
              R"({"address":"192.0.2.1:32853","kind":"server_reflexive","transport":"udp"})");
}

TEST(GatherCandidates, ResponseLongerThanTheBufferFailsTheCall) {
    asio::io_context io;
    udp::socket server(io, UdpEndpoint(asio::ip::address_v4::loopback(), 0));
    // One byte more than the size the test above accepts, which pins the limit at 1024.
    asio::co_spawn(io, answer_with_size(server, 1025), asio::detached);
    std::vector<std::string> chain;
    asio::co_spawn(io, gather_candidates(loopback_server_text(server)),
                   [&](std::exception_ptr failure, std::vector<P2pCandidate>) {
                       ASSERT_TRUE(failure);
                       try {
                           std::rethrow_exception(failure);
                       } catch (const std::exception& error) {
                           chain = error_chain(error);
                       }
                   });
    io.run();
    // The single entry shows that the socket error comes through without a STUN message around it.
    // Had the call succeeded, the chain would be empty and differ.
    EXPECT_EQ(chain, (std::vector<std::string>{"Message too long"}));
}

TEST(GatherCandidates, SilentServerTimesOutAfterThreeSeconds) {
    asio::io_context io;
    udp::socket server(io, UdpEndpoint(asio::ip::address_v4::loopback(), 0));
    // The io_context is not run and nobody reads from the socket. It just keeps the port open, so
    // the request is queued rather than refused and the wait runs into its deadline.
    EXPECT_EQ(failure_chain(gather_candidates(loopback_server_text(server))),
              (std::vector<std::string>{"STUN server timed out", "deadline has elapsed"}));
}

struct FailureCase {
    const char* name;
    std::string stun_server;
    std::optional<std::string> bind;
    std::vector<std::string> chain;
};

class GatherFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(GatherFailure, FailsBeforeAnyExchange) {
    const auto& c = GetParam();
    std::optional<UdpEndpoint> bind;
    // The bind text has to be a valid socket address: a refused one would leave bind empty, and
    // the row would run as if it had none.
    if (c.bind) bind = parse_socket_address(*c.bind);
    EXPECT_EQ(failure_chain(gather_candidates_on(c.stun_server, bind)), c.chain);
}

// The first two rows fail while the server text is resolved and carry that context before the
// cause. The other two have valid texts of different families, and their chain is a single
// message.
INSTANTIATE_TEST_SUITE_P(
    Table, GatherFailure,
    testing::Values(
        FailureCase{"no_port", "localhost", {}, {"cannot resolve STUN server localhost", "invalid socket address"}},
        FailureCase{"bad_port", "localhost:99999", {},
                    {"cannot resolve STUN server localhost:99999", "invalid port value"}},
        FailureCase{"ipv4_bind_ipv6_server", "[::1]:3478", "0.0.0.0:7000",
                    {"candidate bind and STUN server must use the same IP family"}},
        FailureCase{"ipv6_bind_ipv4_server", "127.0.0.1:3478", "[::]:0",
                    {"candidate bind and STUN server must use the same IP family"}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace kestrion
