#pragma once
// The run's HTTP/1.1 client: one request per connection, no redirects followed, TLS checked against the
// trusted roots, and two time limits on every request (`HttpTimeouts`). It holds only those settings, so
// one client serves any number of concurrent requests on whatever io_context the calling coroutine runs on.

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "api/request_cancel.hpp"
#include "api/tcp_keep_alive.hpp"
#include "protocol/core/bytes.hpp"


namespace kestrion::api {

class LazyTlsContext;

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method;                // an upper-case standard method name
    std::string url;                   // absolute http or https URL
    std::vector<HttpHeader> headers;   // sent in this order, after Host
    Bytes body;                        // sent with its Content-Length when not empty
    // The longest reply body accepted; a longer one fails the request before it is read whole. Zero
    // leaves the client's own bound.
    std::uint64_t max_reply_body_bytes = 0;
    // A long poll: the server holds its reply back on purpose, so only the idle limit applies.
    bool long_poll = false;
};

enum class ReadBody {
    always,
    only_on_failure,   // a 2xx reply's body is left unread and the connection dropped
};

struct HttpResponse {
    unsigned status = 0;
    Bytes body;   // empty when it was not read
    // A refusal's body is read only up to `max_refusal_body_bytes`: true when `body` is just its start.
    bool body_cut = false;
};

// Bounds of a plain download (`HttpClient::get`).
struct GetLimits {
    std::uint64_t max_body_bytes = 0;                  // a longer body is left unread
    std::chrono::steady_clock::duration time_limit{};  // the whole exchange: redirects and body included
};

struct GetResponse {
    unsigned status = 0;          // of the final reply
    Bytes body;                   // empty when the body was too long or could not be read
    bool body_too_long = false;   // the reply announced or sent more than max_body_bytes
    // Why the body of the final reply could not be read (its status was): a caller may treat a
    // broken body apart from a failed request.
    std::exception_ptr body_error;
};

// A server that accepts and then never answers must not hang a command, a worker or a job for good.
// `connect` bounds resolving, connecting and the TLS handshake together; `idle` bounds each wait for the
// next bytes of a request or reply, so a long transfer that keeps moving never runs out while a stalled
// one does. The idle default leaves room for the server's 25 s long polls. `total` bounds the whole
// exchange after the connection, so a reply that trickles in a byte at a time ends too; it grows with
// the bytes a request sends and the reply size it allows (`total_limit`). Long polls have no total limit.
struct HttpTimeouts {
    std::chrono::milliseconds connect{30'000};
    std::chrono::milliseconds idle{60'000};
    std::chrono::milliseconds total{120'000};

    // What every client built without explicit limits uses: the values above unless the start-up set
    // others (tests shorten them through the environment, see README.md). Set only before any client
    // exists and before any thread starts.
    static HttpTimeouts process_defaults();
    static void set_process_defaults(HttpTimeouts timeouts);
};

class HttpClient {
public:
    HttpClient();
    explicit HttpClient(HttpTimeouts timeouts);

    // Sends the request and waits for the reply. A header value holding a control character, a URL
    // outside the client's grammar, and every transport failure throw Error before or while sending.
    // A limit that runs out throws "request for url ({}) timed out: " with the host and the step.
    boost::asio::awaitable<HttpResponse> send(HttpRequest request, ReadBody read = ReadBody::always) const;

    // An unsigned GET of a whole resource for downloads from outside the server: redirects followed
    // (at most 10, never from https to plain http), a body read only up to the limit, and one time
    // limit over everything, which fails with "request for url ({}) timed out". Transport failures
    // before the final status throw as `send` does; every status is returned, the caller judges it.
    boost::asio::awaitable<GetResponse> get(std::string url, GetLimits limits) const;

    // The process's one context, shared with every WebSocket connection and job of the run.
    const std::shared_ptr<LazyTlsContext>& tls_context() const { return tls_; }
    // Also the limits of the WebSocket handshakes opened through this client.
    const HttpTimeouts& timeouts() const { return timeouts_; }

    // Every connection this client opens from now on, WebSocket connections included, has TCP
    // keep-alive on.
    void keep_connections_alive(TcpKeepAlive settings = {}) { keep_alive_ = settings; }
    const std::optional<TcpKeepAlive>& keep_alive() const { return keep_alive_; }

    // A copy of this client whose requests and WebSocket openings end as soon as `cancel` is
    // cancelled, failing with "request for url ({}) cancelled" / "WebSocket upgrade to {} cancelled";
    // once it is, they fail before they start. A connection already open is not affected.
    HttpClient cancelled_by(std::shared_ptr<RequestCancel> cancel) const;
    const std::shared_ptr<RequestCancel>& cancel_source() const { return cancel_; }

private:
    std::shared_ptr<LazyTlsContext> tls_;
    HttpTimeouts timeouts_;
    std::optional<TcpKeepAlive> keep_alive_;
    std::shared_ptr<RequestCancel> cancel_;
};

// The total limit of an exchange that sends `request_bytes` and allows a reply of `reply_bytes` (0: no
// size given): `base`, and as long again as those bytes take at the slowest rate still worth waiting for.
std::chrono::milliseconds total_limit(std::chrono::milliseconds base, std::uint64_t request_bytes,
                                      std::uint64_t reply_bytes);

// Header values may hold visible ASCII, blanks, tabs and bytes from 0x80 up; anything else (CR, LF, NUL
// and the other controls) would let a value end the header early or be refused by the peer.
bool is_valid_header_value(std::string_view value);

}  // namespace kestrion::api
