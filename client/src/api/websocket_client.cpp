// The one translation unit that speaks WebSocket through Boost.Beast.
#include "api/websocket_client.hpp"

#include <variant>

#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>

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
            throw Error(fmt::format("WebSocket upgrade to {} failed: {}", request.url,
                                    status_error(response.result_int(), as_bytes(response.body())).what()));
        }
        throw_with_context(fmt::format("WebSocket upgrade to {} failed", request.url));
    }
}

}  // namespace

using AnyWebSocket = std::variant<PlainWebSocket, TlsWebSocket>;

AnyWebSocket upgrade_stream(ServerStream&& stream) {
    if (auto* plain = std::get_if<TcpSocket>(&stream)) return AnyWebSocket(std::in_place_type<PlainWebSocket>, std::move(*plain));
    return AnyWebSocket(std::in_place_type<TlsWebSocket>, std::move(std::get<TlsStream>(stream)));
}

struct WebSocketConnection::Impl {
    Impl(std::shared_ptr<LazyTlsContext> context, ServerStream&& stream)
        : tls(std::move(context)), socket(upgrade_stream(std::move(stream))) {}

    template <typename Body>
    decltype(auto) visit(Body&& body) {
        return std::visit(std::forward<Body>(body), socket);
    }

    std::shared_ptr<LazyTlsContext> tls;   // outlives the TLS stream that uses it
    AnyWebSocket socket;
    beast::flat_buffer buffer;
};

WebSocketConnection::WebSocketConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocketConnection::WebSocketConnection(WebSocketConnection&&) noexcept = default;
WebSocketConnection& WebSocketConnection::operator=(WebSocketConnection&&) noexcept = default;
WebSocketConnection::~WebSocketConnection() = default;

asio::awaitable<WebSocketConnection> WebSocketConnection::connect(const HttpClient& client,
                                                                  const WebSocketRequest& request) {
    const auto& tls = client.tls_context();
    ServerStream stream = co_await [&]() -> asio::awaitable<ServerStream> {
        try {
            co_return co_await open_server_stream(request.parsed, *tls);
        } catch (...) {
            throw_with_context(fmt::format("error connecting to {}", request.url));
        }
    }();
    auto impl = std::make_unique<Impl>(tls, std::move(stream));
    co_await impl->visit([&](auto& socket) { return handshake(socket, request); });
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

asio::awaitable<void> WebSocketConnection::write_text(std::string text) {
    try {
        co_await impl_->visit([&](auto& socket) {
            socket.text(true);
            return socket.async_write(asio::buffer(text), asio::use_awaitable);
        });
    } catch (...) {
        throw_with_context("WebSocket write failed");
    }
}

asio::awaitable<void> WebSocketConnection::write_binary(Bytes data) {
    try {
        co_await impl_->visit([&](auto& socket) {
            socket.binary(true);
            return socket.async_write(asio::buffer(data), asio::use_awaitable);
        });
    } catch (...) {
        throw_with_context("WebSocket write failed");
    }
}

asio::awaitable<void> WebSocketConnection::close() {
    try {
        co_await impl_->visit(
            [](auto& socket) { return socket.async_close(websocket::close_code::normal, asio::use_awaitable); });
    } catch (const std::exception&) {
        // The link is gone either way; there is nothing left to tell the peer.
    }
}

asio::awaitable<void> WebSocketConnection::close_without_status() {
    try {
        co_await impl_->visit(
            [](auto& socket) { return socket.async_close(websocket::close_reason{}, asio::use_awaitable); });
    } catch (...) {
        throw_with_context("WebSocket close failed");
    }
}

bool WebSocketConnection::input_waiting() const noexcept {
    if (!impl_) return false;
    return impl_->visit([](auto& socket) {
        boost::system::error_code ignored;
        return beast::get_lowest_layer(socket).available(ignored) > 0;
    });
}

void WebSocketConnection::abort() noexcept {
    if (!impl_) return;
    impl_->visit([](auto& socket) {
        boost::system::error_code ignored;
        beast::get_lowest_layer(socket).close(ignored);
    });
}

}  // namespace kestrion::api
