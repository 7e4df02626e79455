// The one translation unit that speaks WebSocket through Boost.Beast.
#include "api/websocket_client.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <variant>

#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

#include "api/deadline.hpp"
#include "api/server_stream.hpp"
#include "api/status_error.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace {

// Relay frames are at most a few tens of KiB and event frames are server lists; this bounds what a
// misbehaving peer can make us buffer.
constexpr std::uint64_t max_message_bytes = 16ull * 1024 * 1024;
// At teardown the peer's close frame is only a courtesy: a stalled or vanished server must not hold
// the end of a run for longer than this (nor for longer than the idle limit, when that is shorter).
constexpr std::chrono::milliseconds close_handshake_limit{5'000};

using PlainWebSocket = websocket::stream<TcpSocket>;
using TlsWebSocket = websocket::stream<TlsStream>;

template <typename Socket>
asio::awaitable<void> handshake(Socket& socket, const WebSocketRequest& request) {
    socket.set_option(websocket::stream_base::decorator([headers = request.headers](websocket::request_type& upgrade) {
        for (const auto& header : headers) upgrade.set(header.name, header.value);
    }));
    socket.read_message_max(max_message_bytes);
    websocket::response_type response;
    try {
        co_await socket.async_handshake(response, request.parsed.authority(), request.parsed.target,
                                        asio::use_awaitable);
    } catch (const boost::system::system_error& error) {
        // Only a declined upgrade carries a reply; otherwise `response` holds nothing the server sent.
        if (error.code() == websocket::error::upgrade_declined) {
            throw WebSocketOpenError(
                OpenFailure::refused, response.result_int(),
                fmt::format("WebSocket upgrade to {} failed: {}", request.url,
                            status_error(response.result_int(), as_bytes(response.body())).what()));
        }
        std::throw_with_nested(WebSocketOpenError(OpenFailure::upgrade_failed, 0,
                                                  fmt::format("WebSocket upgrade to {} failed", request.url)));
    }
}

}  // namespace

using AnyWebSocket = std::variant<PlainWebSocket, TlsWebSocket>;

AnyWebSocket upgrade_stream(ServerStream&& stream) {
    if (auto* plain = std::get_if<TcpSocket>(&stream)) return AnyWebSocket(std::in_place_type<PlainWebSocket>, std::move(*plain));
    return AnyWebSocket(std::in_place_type<TlsWebSocket>, std::move(std::get<TlsStream>(stream)));
}

struct WebSocketConnection::Impl {
    Impl(std::shared_ptr<LazyTlsContext> context, ServerStream&& stream, std::string peer, HttpTimeouts limits)
        : tls(std::move(context)), socket(upgrade_stream(std::move(stream))), authority(std::move(peer)),
          timeouts(limits) {}

    template <typename Body>
    decltype(auto) visit(Body&& body) {
        return std::visit(std::forward<Body>(body), socket);
    }

    void drop() noexcept {
        visit([](auto& socket) {
            boost::system::error_code ignored;
            beast::get_lowest_layer(socket).close(ignored);
        });
    }

    // Runs one bounded step (a write, the close handshake): when `limit` passes first the connection is
    // dropped, and the step fails with "{what} timed out: " and `stalled`; any other failure keeps its
    // own error under `context`.
    template <typename Step>
    asio::awaitable<void> bounded(std::chrono::milliseconds limit, const std::string& what, const std::string& stalled,
                                  const std::string& context, Step step) {
        Deadline deadline(co_await asio::this_coro::executor, limit);
        try {
            const auto watch = deadline.watch([this] { drop(); });
            co_await visit(step);
        } catch (...) {
            if (deadline.expired()) {
                throw Error(fmt::format("{} timed out: {} {} within {}", what, authority, stalled, describe_limit(limit)));
            }
            throw_with_context(context);
        }
    }

    std::chrono::milliseconds close_limit() const { return std::min(close_handshake_limit, timeouts.idle); }

    std::shared_ptr<LazyTlsContext> tls;   // outlives the TLS stream that uses it
    AnyWebSocket socket;
    beast::flat_buffer buffer;
    std::string authority;
    HttpTimeouts timeouts;
};

WebSocketConnection::WebSocketConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocketConnection::WebSocketConnection(WebSocketConnection&&) noexcept = default;
WebSocketConnection& WebSocketConnection::operator=(WebSocketConnection&&) noexcept = default;
WebSocketConnection::~WebSocketConnection() = default;

asio::awaitable<WebSocketConnection> WebSocketConnection::connect(const HttpClient& client,
                                                                  const WebSocketRequest& request) {
    const auto& tls = client.tls_context();
    const HttpTimeouts limits = client.timeouts();
    const std::string authority = request.parsed.authority();
    const auto executor = co_await asio::this_coro::executor;
    const auto& cancel = client.cancel_source();
    const auto cancelled = [&request] { return Error(fmt::format("WebSocket upgrade to {} cancelled", request.url)); };
    if (is_cancelled(cancel)) throw cancelled();
    std::optional<ServerStream> stream;
    {
        Deadline connect_limit(executor, limits.connect);
        const auto hook = RequestCancel::arm(cancel, [&connect_limit] { connect_limit.cut_short(); });
        try {
            stream.emplace(co_await open_server_stream(request.parsed, *tls, &connect_limit));
        } catch (...) {
            if (is_cancelled(cancel)) throw cancelled();
            if (connect_limit.expired()) {
                throw WebSocketOpenError(OpenFailure::timed_out, 0,
                                         fmt::format("WebSocket upgrade to {} timed out: no connection to {} within {}",
                                                     request.url, authority, describe_limit(limits.connect)));
            }
            std::throw_with_nested(WebSocketOpenError(OpenFailure::no_connection, 0,
                                                      fmt::format("error connecting to {}", request.url)));
        }
    }
    if (is_cancelled(cancel)) throw cancelled();
    if (client.keep_alive()) enable_tcp_keep_alive(tcp_socket(*stream).native_handle(), *client.keep_alive());
    auto impl = std::make_unique<Impl>(tls, std::move(*stream), authority, limits);
    // The upgrade is one small request and its reply: the idle limit bounds it as a whole.
    Deadline reply_limit(executor, limits.idle);
    const auto hook = RequestCancel::arm(cancel, [&reply_limit] { reply_limit.cut_short(); });
    try {
        const auto watch = reply_limit.watch([&impl] { impl->drop(); });
        co_await impl->visit([&](auto& socket) { return handshake(socket, request); });
    } catch (...) {
        if (is_cancelled(cancel)) throw cancelled();
        if (!reply_limit.expired()) throw;
        throw WebSocketOpenError(OpenFailure::timed_out, 0,
                                 fmt::format("WebSocket upgrade to {} timed out: no upgrade reply from {} within {}",
                                             request.url, authority, describe_limit(limits.idle)));
    }
    co_return WebSocketConnection(std::move(impl));
}

asio::awaitable<WebSocketMessage> WebSocketConnection::read() {
    Impl& impl = *impl_;
    impl.buffer.clear();
    try {
        co_await impl.visit([&](auto& socket) { return socket.async_read(impl.buffer, asio::use_awaitable); });
    } catch (const boost::system::system_error& error) {
        if (error.code() == websocket::error::closed) throw Error("WebSocket connection closed");
        throw_with_context("WebSocket read failed");
    }
    WebSocketMessage message;
    message.binary = impl.visit([](auto& socket) { return socket.got_binary(); });
    const auto data = impl.buffer.cdata();
    const auto* first = static_cast<const std::uint8_t*>(data.data());
    message.data.assign(first, first + data.size());
    impl.buffer.clear();
    co_return message;
}

asio::awaitable<std::optional<WebSocketMessage>> WebSocketConnection::read_until_end() {
    Impl& impl = *impl_;
    impl.buffer.clear();
    try {
        co_await impl.visit([&](auto& socket) { return socket.async_read(impl.buffer, asio::use_awaitable); });
    } catch (const boost::system::system_error& error) {
        // After the peer's close frame Beast answers it and shuts the socket down; a peer that drops the
        // connection meanwhile makes that step fail (reset, not connected), yet the stream had ended.
        const bool close_received =
            impl.visit([](auto& socket) { return socket.reason().code != websocket::close_code::none; });
        const auto code = error.code();
        if (code == websocket::error::closed || code == asio::error::eof || close_received) co_return std::nullopt;
        throw_with_context("WebSocket read failed");
    }
    WebSocketMessage message;
    message.binary = impl.visit([](auto& socket) { return socket.got_binary(); });
    const auto data = impl.buffer.cdata();
    const auto* first = static_cast<const std::uint8_t*>(data.data());
    message.data.assign(first, first + data.size());
    impl.buffer.clear();
    co_return message;
}

// A message the server stops taking (its reader stalled, the link gone without a word) must not hold
// the sending loop for good: each write gets the idle limit.
asio::awaitable<void> WebSocketConnection::write_text(std::string text) {
    co_await impl_->bounded(impl_->timeouts.idle, "WebSocket write", "accepted nothing", "WebSocket write failed",
                            [&](auto& socket) {
                                socket.text(true);
                                return socket.async_write(asio::buffer(text), asio::use_awaitable);
                            });
}

asio::awaitable<void> WebSocketConnection::write_binary(Bytes data) {
    co_await impl_->bounded(impl_->timeouts.idle, "WebSocket write", "accepted nothing", "WebSocket write failed",
                            [&](auto& socket) {
                                socket.binary(true);
                                return socket.async_write(asio::buffer(data), asio::use_awaitable);
                            });
}

asio::awaitable<void> WebSocketConnection::close() {
    try {
        co_await impl_->bounded(impl_->close_limit(), "WebSocket close", "did not answer", "WebSocket close failed",
                                [](auto& socket) {
                                    return socket.async_close(websocket::close_code::normal, asio::use_awaitable);
                                });
    } catch (const std::exception&) {
        // The link is gone either way; there is nothing left to tell the peer.
    }
}

asio::awaitable<void> WebSocketConnection::close_without_status() {
    co_await impl_->bounded(impl_->close_limit(), "WebSocket close", "did not answer", "WebSocket close failed",
                            [](auto& socket) { return socket.async_close(websocket::close_reason{}, asio::use_awaitable); });
}

bool WebSocketConnection::input_waiting() const noexcept {
    if (!impl_) return false;
    return impl_->visit([](auto& socket) {
        boost::system::error_code ignored;
        return beast::get_lowest_layer(socket).available(ignored) > 0;
    });
}

void WebSocketConnection::abort() noexcept {
    if (impl_) impl_->drop();
}

}  // namespace kestrion::api
