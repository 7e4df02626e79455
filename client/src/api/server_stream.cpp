#include "api/server_stream.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "async/asio_frame_warning.hpp"
#include "platform/inherited_descriptors.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {
namespace asio = boost::asio;
namespace {

// Runs an awaitable step and turns its failure into Error(context) caused by the original error.
template <typename Step>
auto step(const std::string& context, Step&& body) -> decltype(body()) {
    try {
        co_return co_await body();
    } catch (...) {
        throw_with_context(context);
    }
}

void require_tls(int result, const char* what) {
    if (result != 1) throw Error(fmt::format("cannot configure TLS: {} failed", what));
}

void prepare_verification(TlsStream& stream, const Url& url) {
    SSL* ssl = stream.native_handle();
    if (url.host_is_ip) {
        // RFC 6066 forbids IP literals in SNI; the certificate must name the address instead.
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        require_tls(X509_VERIFY_PARAM_set1_ip_asc(param, url.host.c_str()), "setting the expected address");
    } else {
        require_tls(static_cast<int>(SSL_set_tlsext_host_name(ssl, url.host.c_str())), "setting SNI");
        require_tls(SSL_set1_host(ssl, url.host.c_str()), "setting the expected host name");
    }
    stream.set_verify_mode(asio::ssl::verify_peer);
}

// OpenSSL reports every verification failure as "certificate verify failed"; the reason is more useful.
std::string handshake_failure(TlsStream& stream, const Url& url) {
    const long verdict = SSL_get_verify_result(stream.native_handle());
    if (verdict != X509_V_OK) {
        return fmt::format("TLS handshake with {} failed: certificate verify failed: {}", url.host,
                           X509_verify_cert_error_string(verdict));
    }
    return fmt::format("TLS handshake with {} failed", url.host);
}

// A deadline's abort: the pending operation on the socket then fails with operation_aborted.
void close_quietly(TcpSocket& socket) {
    boost::system::error_code ignored;
    socket.close(ignored);
}

// Each address in turn until one answers, as Asio's range connect does, but on sockets that no child
// of ours inherits: a worker started meanwhile would keep the connection open, and the server would go
// on seeing it. A deadline closes the socket, which ends the attempts.
asio::awaitable<void> connect_to_any(TcpSocket& socket, const asio::ip::tcp::resolver::results_type& endpoints) {
    boost::system::error_code failure = asio::error::not_found;
    for (const auto& entry : endpoints) {
        const asio::ip::tcp::endpoint endpoint = entry.endpoint();
        close_quietly(socket);
        platform::open_close_on_exec(socket, endpoint.protocol());
        co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, failure));
        if (!failure) co_return;
        if (!socket.is_open()) throw boost::system::system_error(asio::error::operation_aborted);
    }
    throw boost::system::system_error(failure);
}

asio::ssl::context make_tls_context() {
    asio::ssl::context context(asio::ssl::context::tls_client);
    context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                        asio::ssl::context::no_tlsv1_1);
    context.set_default_verify_paths();
    context.set_verify_mode(asio::ssl::verify_peer);
    return context;
}

}  // namespace

std::shared_ptr<LazyTlsContext> LazyTlsContext::process_wide() {
    static const auto context = std::make_shared<LazyTlsContext>();
    return context;
}

asio::ssl::context& LazyTlsContext::get() {
    std::call_once(made_, [this] { context_.emplace(make_tls_context()); });
    return *context_;
}

KESTRION_ASIO_FRAME_WARNING_OFF
asio::awaitable<ServerStream> open_server_stream(const Url& url, LazyTlsContext& tls, Deadline* deadline) {
    auto executor = co_await asio::this_coro::executor;
    const std::string port = std::to_string(url.port);

    asio::ip::tcp::resolver resolver(executor);
    asio::ip::tcp::resolver::results_type endpoints;
    {
        const auto watch = Deadline::watch(deadline, [&resolver] { resolver.cancel(); });
        endpoints = co_await step(fmt::format("cannot resolve {}", url.host), [&] {
            return resolver.async_resolve(url.host, port, asio::use_awaitable);
        });
    }

    TcpSocket socket(executor);
    {
        const auto watch = Deadline::watch(deadline, [&socket] { close_quietly(socket); });
        co_await step(fmt::format("cannot connect to {}", url.authority()), [&] {
            return connect_to_any(socket, endpoints);
        });
    }
    socket.set_option(asio::ip::tcp::no_delay(true));
    if (!url.uses_tls()) co_return ServerStream(std::move(socket));

    TlsStream stream(std::move(socket), tls.get());
    prepare_verification(stream, url);
    try {
        const auto watch = Deadline::watch(deadline, [&stream] { close_quietly(stream.next_layer()); });
        co_await stream.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
    } catch (...) {
        throw_with_context(handshake_failure(stream, url));
    }
    co_return ServerStream(std::move(stream));
}
KESTRION_ASIO_FRAME_WARNING_ON

TcpSocket& tcp_socket(ServerStream& stream) {
    if (auto* plain = std::get_if<TcpSocket>(&stream)) return *plain;
    return std::get<TlsStream>(stream).next_layer();
}

}  // namespace kestrion::api
