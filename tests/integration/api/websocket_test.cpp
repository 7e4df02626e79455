/*
 * Runs the WebSocket upgrade against the test server and checks the order of the logged headers,
 * the signature over path and query, and the error text when the upgrade is refused or the
 * connection dropped. Each test drives the coroutine first_message to its end, through run_async
 * where it should succeed and failure_of where it should fail. It then reads the first entry of
 * the request log or the first message of the failure chain.
 */
#include <gtest/gtest.h>

#include "api/websocket_client.hpp"
#include "api/websocket_request.hpp"
#include "api_fixture.hpp"

namespace kestrion::api {
namespace {

using testing::ApiTest;
using testing::failure_of;
using testing::logged_headers;
using testing::run_async;
using testing::signing_header_names;

using WebSocket = ApiTest;

// The client is held by reference across the suspensions, so it must outlive the awaitable, while
// the request is the coroutine's own copy. If connect throws, neither read nor close is reached.
boost::asio::awaitable<WebSocketMessage> first_message(const HttpClient& client, WebSocketRequest request) {
    auto connection = co_await WebSocketConnection::connect(client, request);
    auto message = co_await connection.read();
    co_await connection.close();
    co_return message;
}

TEST_F(WebSocket, UpgradeCarriesTheSigningHeadersAfterTheStandardOnes) {
    // The base URL ends in "/" here and the path begins with one; the target checked below must
    // still have a single slash.
    const auto message = run_async(first_message(client, signed_websocket_request(key, server.base_url() + "/",
                                                                                  "/api/v1/servers/events")));
    EXPECT_FALSE(message.binary);
    EXPECT_EQ(std::string(message.data.begin(), message.data.end()), "[]");

    const auto entry = requests().front();
    EXPECT_EQ(entry["method"], "GET");
    EXPECT_EQ(entry["target"], "/api/v1/servers/events");
    EXPECT_EQ(entry["signature"], "ok");
    std::vector<std::string> names;
    for (const auto& [name, value] : logged_headers(entry)) names.push_back(name);
    std::vector<std::string> expected{"host", "upgrade", "connection", "sec-websocket-key", "sec-websocket-version"};
    for (const auto& name : signing_header_names()) expected.push_back(name);
    EXPECT_EQ(names, expected);
}

// The upgrade signs its whole target; the server verifies it that way.
TEST_F(WebSocket, QueryIsSigned) {
    run_async(first_message(client, signed_websocket_request(key, server.base_url(), "/api/v1/servers/events?a=1")));
    const auto entry = requests().front();
    EXPECT_EQ(entry["target"], "/api/v1/servers/events?a=1");
    EXPECT_EQ(entry["signature"], "ok");
}

TEST_F(WebSocket, RefusedUpgradeShowsTheStatus) {
    server.set_faults({{{"method", "GET"}, {"path", "/api/v1/dms/events"}, {"status", 403}, {"body", "banned"}}});
    const auto chain =
        failure_of(first_message(client, signed_websocket_request(key, server.base_url(), "/api/v1/dms/events")));
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain[0], "WebSocket upgrade to ws://127.0.0.1:" + std::to_string(server.port()) +
                            "/api/v1/dms/events failed: server returned 403 Forbidden: banned");
}

TEST_F(WebSocket, DroppedUpgradeIsATransportError) {
    server.set_faults({{{"method", "GET"}, {"path", "/api/v1/dms/events"}, {"drop", true}}});
    const auto chain =
        failure_of(first_message(client, signed_websocket_request(key, server.base_url(), "/api/v1/dms/events")));
    ASSERT_FALSE(chain.empty());
    // No response came, so unlike the refusal above the message ends at "failed", without status
    // or body.
    EXPECT_EQ(chain[0], "WebSocket upgrade to ws://127.0.0.1:" + std::to_string(server.port()) +
                            "/api/v1/dms/events failed");
}

}  // namespace
}  // namespace kestrion::api
