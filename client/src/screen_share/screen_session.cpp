/*
 * Speaks to the server for a broadcast: the relay connection, the requests that join, start and
 * renew, and the quiet ones that end it. Joining comes before starting, both at first and in each
 * renewal. ScreenBroadcast keeps a reference to its ServerContext, so the context must outlive it.
 */
#include "screen_share/screen_session.hpp"

#include "api/endpoint_paths.hpp"
#include "api/final_requests.hpp"
#include "api/request.hpp"
#include "api/voice_endpoints.hpp"
#include "api/websocket_request.hpp"

namespace kestrion::screen_share {
namespace asio = boost::asio;

asio::awaitable<api::WebSocketConnection> connect_screen_relay(const ServerContext& server, Uuid channel) {
    const auto request = api::signed_websocket_request(server.key, server.base_url, api::paths::screen_relay(channel));
    co_return co_await api::WebSocketConnection::connect(server.http, request);
}

// Settings are read only here; changing them later does not alter what renewals post.
ScreenBroadcast::ScreenBroadcast(const ServerContext& server, Uuid channel,
                                 const protocol::ScreenShareSettings& settings)
    : server_(server), channel_(channel), start_body_(api::json(protocol::StartScreenShare{settings})) {}

asio::awaitable<void> ScreenBroadcast::join_voice() const {
    co_await api::join_voice(server_.http, server_.key, server_.base_url, channel_);
}

asio::awaitable<void> ScreenBroadcast::start_share() const {
    co_await api::request<protocol::ScreenShareSession>(server_.http, server_.key, api::Method::post,
                                                        server_.base_url, api::paths::screen(channel_), start_body_);
}

// There is no separate renewal request: repeating the start-up POSTs is what renews the session.
asio::awaitable<void> ScreenBroadcast::renew() const {
    co_await join_voice();
    co_await start_share();
}

namespace {

// Taking the requests by value keeps the closure, and what it captured, alive in this frame until
// they finish.
asio::awaitable<void> run_quietly(const api::HttpClient& http, api::FinalRequests requests) {
    try {
        co_await api::run_final_requests(http, std::move(requests));
    } catch (const std::exception&) {
    }
}

}  // namespace

asio::awaitable<void> ScreenBroadcast::end_share_quietly() const {
    // The requests use the client handed in, not server_.http, so they run under the terms
    // run_final_requests sets.
    co_await run_quietly(server_.http, [this](const api::HttpClient& http) -> asio::awaitable<void> {
        co_await api::stop_screen_share(http, server_.key, server_.base_url, channel_);
    });
}

asio::awaitable<void> ScreenBroadcast::leave_voice_quietly(voice::MembershipHold& hold) const {
    if (!hold.last_holder()) co_return;
    co_await run_quietly(server_.http, [this](const api::HttpClient& http) -> asio::awaitable<void> {
        co_await api::leave_voice(http, server_.key, server_.base_url, channel_);
    });
}

}  // namespace kestrion::screen_share
