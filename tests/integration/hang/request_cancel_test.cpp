// Requests cancelled from outside while they wait on a silent server: each step of the way (the TLS
// handshake, a held reply, a held WebSocket upgrade) ends at once with "cancelled", long before its
// time limit, and the cancelled client starts nothing more. Other clients are not touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "api/request.hpp"
#include "api/request_cancel.hpp"
#include "api/websocket_client.hpp"
#include "api/websocket_request.hpp"
#include "protocol/core/error.hpp"
#include "stalling_peers.hpp"
#include "support/coroutine_runner.hpp"
#include "support/test_server.hpp"

namespace kestrion::api {
namespace {

using namespace std::chrono_literals;
using testing_support::run_coroutine;

// Far longer than any test here runs: a request that ends did not run out of time.
const HttpTimeouts patient_limits{60'000ms, 60'000ms};
constexpr auto poll_period = 10ms;

// Cancels once `ready` holds; `ready` is looked at every few milliseconds.
boost::asio::awaitable<void> cancel_when(std::function<bool()> ready, std::shared_ptr<RequestCancel> cancel) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    while (!ready()) {
        timer.expires_after(poll_period);
        co_await timer.async_wait(boost::asio::use_awaitable);
    }
    cancel->cancel();
}

// The messages `body` fails with while `cancel_when` runs beside it.
std::vector<std::string> failure_when_cancelled(boost::asio::awaitable<void> body, std::function<bool()> ready,
                                                const std::shared_ptr<RequestCancel>& cancel) {
    try {
        run_coroutine(std::move(body), cancel_when(std::move(ready), cancel));
    } catch (const std::exception& error) {
        return error_chain(error);
    }
    return {};
}

boost::asio::awaitable<void> get_servers(const HttpClient& client, const SigningKey& key, std::string base) {
    co_await request_bytes(client, key, Method::get, base, "/api/v1/servers");
}

boost::asio::awaitable<void> open_events(const HttpClient& client, const SigningKey& key, std::string base) {
    const auto request = signed_websocket_request(key, base, "/api/v1/dms/events");
    co_await WebSocketConnection::connect(client, request);
}

using Operation = boost::asio::awaitable<void> (*)(const HttpClient&, const SigningKey&, std::string);

class RequestCancelling : public ::testing::Test {
protected:
    kestrion::testing::TestServer server;
    kestrion::testing::TempDirectory scratch;
    HttpClient client{patient_limits};
    std::shared_ptr<RequestCancel> cancel = std::make_shared<RequestCancel>();
    HttpClient cancellable = client.cancelled_by(cancel);
    SigningKey key = SigningKey::generate();

    std::filesystem::path hold_file() const {
        const auto path = scratch.path() / "hold";
        std::ofstream(path) << "held";
        return path;
    }
    bool held() const {
        for (const auto& entry : server.requests()) {
            if (entry["status"] == "held") return true;
        }
        return false;
    }
};

TEST_F(RequestCancelling, AHeldRequestOrUpgradeEndsAtOnce) {
    const auto hold = hold_file();
    struct Case {
        const char* name;
        std::string path;
        Operation operation;
        std::string message;
    };
    const std::string ws_base = "ws" + server.base_url().substr(4);
    const Case cases[] = {
        {"reply", "/api/v1/servers", get_servers,
         "request for url (" + server.base_url() + "/api/v1/servers) cancelled"},
        {"upgrade", "/api/v1/dms/events", open_events, "WebSocket upgrade to " + ws_base + "/api/v1/dms/events cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cancel = std::make_shared<RequestCancel>();
        cancellable = client.cancelled_by(cancel);
        server.set_faults({{{"method", "GET"}, {"path", c.path}, {"hold_path", hold.string()}, {"log_hold", true}, {"times", 1}},
                           {{"method", "GET"}, {"path", c.path}, {"status", 500}}});
        const std::size_t before = server.requests().size();
        const auto chain = failure_when_cancelled(c.operation(cancellable, key, server.base_url()),
                                                  [&] { return server.requests().size() > before; }, cancel);
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain[0], c.message);

        // Once cancelled, the client sends nothing more; the client it was made from goes on as before.
        const std::size_t made = server.requests().size();
        const auto again = testing_support::failure_of(c.operation(cancellable, key, server.base_url()));
        ASSERT_FALSE(again.empty());
        EXPECT_EQ(again[0], c.message);
        EXPECT_EQ(server.requests().size(), made);
        const auto other = testing_support::failure_of(c.operation(client, key, server.base_url()));
        ASSERT_FALSE(other.empty());
        EXPECT_NE(other[0], c.message);
        EXPECT_EQ(server.requests().size(), made + 1);
    }
    EXPECT_TRUE(held());
}

// The TCP connection comes about and the TLS handshake hears nothing: the cancel reaches the
// connecting step.
TEST_F(RequestCancelling, AStalledHandshakeEndsAtOnce) {
    const struct {
        const char* name;
        Operation operation;
        std::string message;   // after the authority
    } cases[] = {
        {"request", get_servers, "/api/v1/servers) cancelled"},
        {"upgrade", open_events, "/api/v1/dms/events cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kestrion::testing::SilentListener listener;
        cancel = std::make_shared<RequestCancel>();
        cancellable = client.cancelled_by(cancel);
        const std::string authority = "127.0.0.1:" + std::to_string(listener.port());
        const auto chain = failure_when_cancelled(c.operation(cancellable, key, "https://" + authority),
                                                  [&] { return listener.has_waiting_connection(); }, cancel);
        ASSERT_FALSE(chain.empty());
        const std::string prefix = c.operation == get_servers ? "request for url (https://" : "WebSocket upgrade to wss://";
        EXPECT_EQ(chain[0], prefix + authority + c.message);
    }
}

}  // namespace
}  // namespace kestrion::api
