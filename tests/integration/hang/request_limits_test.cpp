// Every request ends within its time limits against a server that stalls: the connect limit while no
// connection comes about, the idle limit while a reply (or the taking of a request) stops moving, and
// the close handshake's own bound at teardown. Each ends with an error naming the host and the step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>


#include "api/request.hpp"
#include "api/websocket_client.hpp"
#include "api/websocket_request.hpp"
#include "protocol/core/error.hpp"
#include "stalling_peers.hpp"
#include "support/coroutine_runner.hpp"
#include "support/test_server.hpp"

namespace kestrion::api {
namespace {

using namespace std::chrono_literals;

const HttpTimeouts short_limits{1000ms, 1000ms};

using testing_support::failure_of;

boost::asio::awaitable<void> open_websocket(const HttpClient& client, WebSocketRequest request) {
    co_await WebSocketConnection::connect(client, request);
}

class RequestLimits : public ::testing::Test {
protected:
    kestrion::testing::TestServer server;
    kestrion::testing::TempDirectory scratch;
    HttpClient client{short_limits};
    SigningKey key = SigningKey::generate();

    std::string authority() const { return "127.0.0.1:" + std::to_string(server.port()); }
    std::filesystem::path hold_file() const {
        const auto path = scratch.path() / "hold";
        std::ofstream(path) << "held";
        return path;
    }
};

TEST_F(RequestLimits, StalledRepliesEndAtTheIdleLimit) {
    const std::string url = server.base_url() + "/api/v1/servers";
    const auto hold = hold_file();
    struct Case {
        const char* name;
        nlohmann::json fault;
        std::string message;
    };
    const std::string timed_out = "request for url (" + url + ") timed out: " + authority() + " sent nothing for 1 s";
    const Case cases[] = {
        {"held", {{"hold_path", hold.string()}}, timed_out},
        {"delayed past the limit", {{"delay_ms", 120000}}, timed_out},
        {"dropped", {{"drop", true}}, "error reading the reply from url (" + url + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fault = c.fault;
        fault["method"] = "GET";
        fault["path"] = "/api/v1/servers";
        server.set_faults(nlohmann::json::array({fault}));
        const auto chain = failure_of(request_bytes(client, key, Method::get, server.base_url(), "/api/v1/servers"));
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain[0], c.message);
    }
    // The held request was given up, not answered.
    EXPECT_TRUE(std::filesystem::exists(hold));
}

// A reply that keeps coming in is not cut off by a limit shorter than the whole exchange.
TEST_F(RequestLimits, ARequestWithinItsLimitsSucceeds) {
    const HttpClient patient{{10'000ms, 10'000ms}};
    server.set_faults({{{"method", "GET"}, {"path", "/api/v1/servers"}, {"delay_ms", 300}}});
    EXPECT_TRUE(failure_of(request_bytes(patient, key, Method::get, server.base_url(), "/api/v1/servers")).empty());
}

// A reply that keeps coming, a byte at a time, never lets the idle limit run out: the total limit ends
// it, except for a long poll, which the server holds on purpose, and for a reply of known size, which
// gets time for its bytes.
TEST_F(RequestLimits, ATricklingReplyEndsAtTheTotalLimit) {
    constexpr int trickle_ms = 100;
    const std::string body(20, ' ');   // about 2 s at that pace
    const HttpClient trickled_client{{1000ms, 3000ms, 1000ms}};
    const std::string list = "/api/v1/servers/0c3f5e7a-1b2d-4c6e-8f90-a1b2c3d4e5f6/remote-access";
    server.set_faults({{{"method", "GET"}, {"path", list}, {"status", 200}, {"body", body}, {"trickle_ms", trickle_ms}}});
    const std::string url = server.base_url() + list;
    // 256 KiB allowed: four more seconds.
    constexpr std::uint64_t known_size = 256 * 1024;
    struct Case {
        const char* name;
        boost::asio::awaitable<Bytes> request;
        std::optional<std::string> failure;
    };
    Case cases[] = {
        {"plain", request_bytes(trickled_client, key, Method::get, server.base_url(), list),
         "request for url (" + url + ") timed out: " + authority() + " did not finish the exchange within 1 s"},
        {"long poll", request_bytes(trickled_client, key, Method::get, server.base_url(), list + "?wait=25"),
         std::nullopt},
        {"known size", request_bytes_at_most(trickled_client, key, Method::get, server.base_url(), list, known_size),
         std::nullopt},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chain = failure_of(std::move(c.request));
        if (c.failure) {
            ASSERT_FALSE(chain.empty());
            EXPECT_EQ(chain[0], *c.failure);
        } else {
            EXPECT_TRUE(chain.empty()) << chain.front();
        }
    }
}

std::string authority_of(const kestrion::testing::SilentListener& listener) {
    return "127.0.0.1:" + std::to_string(listener.port());
}

TEST_F(RequestLimits, NoConnectionEndsAtTheConnectLimit) {
    {
        // The TCP connection comes about, the TLS handshake hears nothing.
        kestrion::testing::SilentListener silent;
        const std::string base = "https://" + authority_of(silent);
        const auto chain = failure_of(request_bytes(client, key, Method::get, base, "/api/v1/servers"));
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain[0], "request for url (" + base + "/api/v1/servers) timed out: no connection to " +
                                authority_of(silent) + " within 1 s");
    }
    kestrion::testing::SilentListener silent;
    silent.fill();
    const std::string within = "no connection to " + authority_of(silent) + " within 1 s";
    const std::string base = "http://" + authority_of(silent);
    auto chain = failure_of(request_bytes(client, key, Method::get, base, "/api/v1/servers"));
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain[0], "request for url (" + base + "/api/v1/servers) timed out: " + within);

    chain = failure_of(open_websocket(client, signed_websocket_request(key, base, "/api/v1/dms/events")));
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain[0], "WebSocket upgrade to ws://" + authority_of(silent) + "/api/v1/dms/events timed out: " + within);
}

TEST_F(RequestLimits, AHeldUpgradeEndsAtTheIdleLimit) {
    const auto hold = hold_file();
    server.set_faults({{{"method", "GET"}, {"path", "/api/v1/dms/events"}, {"hold_path", hold.string()}}});
    const auto chain =
        failure_of(open_websocket(client, signed_websocket_request(key, server.base_url(), "/api/v1/dms/events")));
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain[0], "WebSocket upgrade to ws://" + authority() + "/api/v1/dms/events timed out: no upgrade reply from " +
                            authority() + " within 1 s");
    EXPECT_TRUE(std::filesystem::exists(hold));
}

// An unsigned upgrade: the frozen peer checks nothing. (A named request: GCC 12 mishandles temporaries
// that live across a co_await.)
boost::asio::awaitable<void> close_frozen(const HttpClient& client, const std::string& url, bool with_status) {
    const WebSocketRequest request{url, parse_url(url), {}};
    auto connection = co_await WebSocketConnection::connect(client, request);
    if (with_status) {
        co_await connection.close();   // quiet about failures, yet bounded
        throw Error("closed");
    }
    co_await connection.close_without_status();
}

boost::asio::awaitable<void> flood_frozen(const HttpClient& client, const std::string& url) {
    const WebSocketRequest request{url, parse_url(url), {}};
    auto connection = co_await WebSocketConnection::connect(client, request);
    constexpr int max_messages = 1024;   // 1 GiB: far more than any socket buffers hold
    for (int i = 0; i < max_messages; ++i) co_await connection.write_binary(Bytes(1 << 20, 0x55));
}

TEST_F(RequestLimits, ClosingAndWritingToAFrozenPeerAreBounded) {
    {
        kestrion::testing::FrozenWebSocketPeer peer;
        const auto chain = failure_of(close_frozen(client, peer.url(), false));
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain[0], "WebSocket close timed out: " + parse_url(peer.url()).authority() +
                                " did not answer within 1 s");
    }
    {
        kestrion::testing::FrozenWebSocketPeer peer;
        EXPECT_EQ(failure_of(close_frozen(client, peer.url(), true)), std::vector<std::string>{"closed"});
    }
    {
        kestrion::testing::FrozenWebSocketPeer peer;
        const auto chain = failure_of(flood_frozen(client, peer.url()));
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain[0], "WebSocket write timed out: " + parse_url(peer.url()).authority() +
                                " accepted nothing within 1 s");
    }
}

}  // namespace
}  // namespace kestrion::api
