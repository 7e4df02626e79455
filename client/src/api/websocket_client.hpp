#pragma once
// A WebSocket client connection (RFC 6455) over TCP or TLS. At most one read and one write (or close)
// may be in flight at a time; control frames are answered inside `read`. The client's time limits
// (`HttpTimeouts`) bound the opening (connect, then the upgrade reply) and each write; the close
// handshake waits 5 s at most. Reads have no limit: a relay or event stream may be quiet for long.

#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "api/http_client.hpp"
#include "api/websocket_request.hpp"
#include "protocol/core/bytes.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {

struct WebSocketMessage {
    bool binary = false;
    Bytes data;
};

// The step at which opening a connection failed, for callers that say it in a few words.
enum class OpenFailure {
    no_connection,    // no connection (resolving, TCP or TLS)
    timed_out,        // a time limit ran out
    refused,          // the server answered the upgrade with an HTTP status
    upgrade_failed,   // the connection ended, or the reply was not an upgrade
};

class WebSocketOpenError : public Error {
public:
    WebSocketOpenError(OpenFailure step, unsigned reply_status, const std::string& message)
        : Error(message), failure(step), status(reply_status) {}
    OpenFailure failure;
    unsigned status;   // the refusing reply's status; 0 for the other failures
};

class WebSocketConnection {
public:
    // Opens the connection with the upgrade request, trusting what `client` trusts. A refused upgrade
    // fails with "WebSocket upgrade to {} failed: server returned {}: {}"; a limit that runs out with
    // "WebSocket upgrade to {} timed out: " and what did not come from which host. Every failure but a
    // cancel is a WebSocketOpenError.
    static boost::asio::awaitable<WebSocketConnection> connect(const HttpClient& client,
                                                                const WebSocketRequest& request);

    WebSocketConnection(WebSocketConnection&&) noexcept;
    WebSocketConnection& operator=(WebSocketConnection&&) noexcept;
    ~WebSocketConnection();

    // The next whole message. Throws Error("WebSocket connection closed") when the peer closes, or the
    // transport's error.
    boost::asio::awaitable<WebSocketMessage> read();
    // The same, for streams that end normally: nothing when the peer sends a close frame or the
    // connection reaches end of stream; other failures throw as `read` does.
    boost::asio::awaitable<std::optional<WebSocketMessage>> read_until_end();
    boost::asio::awaitable<void> write_text(std::string text);
    boost::asio::awaitable<void> write_binary(Bytes data);
    // Sends a normal close frame and waits (bounded) for the peer's; errors on an already broken link
    // are ignored.
    boost::asio::awaitable<void> close();
    // Sends a close frame without a status code and waits (bounded) for the peer's; throws "WebSocket
    // close failed" with the transport's error as its cause, or "WebSocket close timed out: ...".
    boost::asio::awaitable<void> close_without_status();
    // Whether bytes the peer sent wait in the transport, not yet taken by a read.
    bool input_waiting() const noexcept;
    // Drops the connection at once; a pending read or write completes with an error.
    void abort() noexcept;

private:
    struct Impl;
    explicit WebSocketConnection(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrion::api
