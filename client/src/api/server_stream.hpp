#pragma once
// Opening a byte stream to the server: TCP for http and ws, TLS over TCP for https and wss. TLS checks
// the server's certificate chain against the trusted roots of the context and its name (or address)
// against the URL's host, and sends the host name as SNI.

#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "api/deadline.hpp"
#include "api/url.hpp"

namespace kestrion::api {

using TcpSocket = boost::asio::ip::tcp::socket;
using TlsStream = boost::asio::ssl::stream<TcpSocket>;
using ServerStream = std::variant<TcpSocket, TlsStream>;

// A client context that trusts OpenSSL's default roots: the system's ca-certificates, or the files
// named by the standard SSL_CERT_FILE and SSL_CERT_DIR variables when they are set. Reading the roots
// is nearly all the work of a short run, and plain http and ws need none, so the context is made on
// the first TLS connection only. Safe to share between threads.
class LazyTlsContext {
public:
    // The one context of the process: every client, job and WebSocket shares it, so the roots are read
    // once per process instead of once per request. Holders keep it alive past the end of main.
    static std::shared_ptr<LazyTlsContext> process_wide();

    boost::asio::ssl::context& get();

private:
    std::once_flag made_;
    std::optional<boost::asio::ssl::context> context_;
};

// Resolves the host, connects to the first address that answers and, for TLS schemes, completes the
// handshake. Throws Error naming the step that failed, with the system's or TLS library's error as cause.
// With a deadline, each of these steps is aborted when its time runs out.
boost::asio::awaitable<ServerStream> open_server_stream(const Url& url, LazyTlsContext& tls,
                                                        Deadline* deadline = nullptr);

// The lowest layer of either alternative, for closing.
TcpSocket& tcp_socket(ServerStream& stream);

}  // namespace kestrion::api
