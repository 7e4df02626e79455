// The one translation unit that speaks HTTP through Boost.Beast.
#include "api/http_client.hpp"

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "api/server_stream.hpp"
#include "api/status_error.hpp"
#include "api/url.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {
namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace {

// Attachments reach 32 MiB; the rest is headroom for whatever a server wraps around them.
constexpr std::uint64_t max_reply_body_bytes = 64ull * 1024 * 1024;
constexpr std::uint32_t max_reply_header_bytes = 64 * 1024;
constexpr int http_version_1_1 = 11;

using Request = http::request<http::vector_body<std::uint8_t>>;
using ResponseParser = http::response_parser<http::vector_body<std::uint8_t>>;

bool is_interim(unsigned status) { return status >= 100 && status <= 199 && status != 101; }

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

Request build_request(HttpRequest& source, const Url& url) {
    const http::verb verb = http::string_to_verb(source.method);
    if (verb == http::verb::unknown) throw Error(fmt::format("unsupported HTTP method {}", source.method));

    Request request(verb, url.target, http_version_1_1);
    request.set(http::field::host, url.authority());
    for (const auto& header : source.headers) {
        if (header.name.empty() || !std::all_of(header.name.begin(), header.name.end(), is_token_char)) {
            throw Error(fmt::format("invalid HTTP header name \"{}\"", header.name));
        }
        if (!is_valid_header_value(header.value)) {
            throw Error(fmt::format("invalid value for HTTP header {}: it contains a control character",
                                    header.name));
        }
        request.insert(header.name, header.value);
    }
    request.body() = std::move(source.body);
    request.prepare_payload();
    return request;
}

template <typename Stream>
asio::awaitable<void> write_request(Stream& stream, Request& request, const std::string& url) {
    try {
        co_await http::async_write(stream, request, asio::use_awaitable);
    } catch (...) {
        throw_with_context(fmt::format("error sending request for url ({})", url));
    }
}

template <typename Stream>
asio::awaitable<HttpResponse> read_response(Stream& stream, ReadBody read, const std::string& url) {
    boost::beast::flat_buffer buffer;
    for (;;) {
        ResponseParser parser;
        parser.body_limit(max_reply_body_bytes);
        parser.header_limit(max_reply_header_bytes);
        try {
            co_await http::async_read_header(stream, buffer, parser, asio::use_awaitable);
        } catch (...) {
            throw_with_context(fmt::format("error reading the reply from url ({})", url));
        }
        const unsigned status = parser.get().result_int();
        if (is_interim(status)) continue;
        if (read == ReadBody::only_on_failure && is_success_status(status)) co_return HttpResponse{status, {}};
        try {
            co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
        } catch (...) {
            throw_with_context(fmt::format("error reading the reply body from url ({})", url));
        }
        co_return HttpResponse{status, std::move(parser.get().body())};
    }
}

template <typename Stream>
asio::awaitable<HttpResponse> exchange(Stream& stream, Request& request, ReadBody read, const std::string& url) {
    co_await write_request(stream, request, url);
    co_return co_await read_response(stream, read, url);
}

}  // namespace

bool is_valid_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

HttpClient::HttpClient() : tls_(std::make_shared<asio::ssl::context>(make_tls_context())) {}

asio::awaitable<HttpResponse> HttpClient::send(HttpRequest source, ReadBody read) const {
    const Url url = parse_url(source.url);
    if (url.scheme != "http" && url.scheme != "https") {
        throw Error(fmt::format("invalid URL {}: the scheme must be http or https", source.url));
    }
    Request request = build_request(source, url);

    ServerStream stream = co_await [&]() -> asio::awaitable<ServerStream> {
        try {
            co_return co_await open_server_stream(url, *tls_);
        } catch (...) {
            throw_with_context(fmt::format("error sending request for url ({})", source.url));
        }
    }();
    co_return co_await std::visit(
        [&](auto& connected) { return exchange(connected, request, read, source.url); }, stream);
}

}  // namespace kestrion::api
