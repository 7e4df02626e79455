// The one translation unit that speaks HTTP through Boost.Beast.
#include "api/http_client.hpp"

#include <limits>
#include <optional>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "api/deadline.hpp"
#include "api/redirect.hpp"
#include "api/request_not_sent.hpp"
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
// Beast writes a version as major times ten plus minor.
constexpr int http_version_1_1 = 11;
// As many as common clients follow before they give up on a loop.
constexpr int max_redirects = 10;
// A transfer slower than this is not worth waiting for; attachments of 32 MiB get about 9 min more.
constexpr std::uint64_t slowest_transfer_bytes_per_second = 64 * 1024;

using Request = http::request<http::vector_body<std::uint8_t>>;
using ResponseParser = http::response_parser<http::vector_body<std::uint8_t>>;

// Interim replies precede the real one and are skipped. 101 is left out because no further HTTP
// reply follows it on the connection, so it has to be taken as the final one.
bool is_interim(unsigned status) { return status >= 100 && status <= 199 && status != 101; }

// The characters HTTP allows in a header name. Spaces, colons and line breaks are not among them,
// so a name cannot end its own line and start another.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Checks the method and headers and turns them into a Beast message. The body is moved out of
// `source`, so afterwards its size has to be taken from the request; the URL and the other fields
// of `source` stay usable.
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
        // insert() keeps headers of the same name side by side, where set() would replace the
        // earlier one.
        request.insert(header.name, header.value);
    }
    request.body() = std::move(source.body);
    // Derives Content-Length from the body, so it has to come after the body is in place.
    request.prepare_payload();
    return request;
}

// The idle limit of one request: each read or write on the connection gets the whole period afresh;
// when one makes no progress for that long, the socket is closed under it and the step fails.
class IdleLimit {
public:
    // Keeps a reference to the socket, and the aborts armed by step() point back to this object:
    // the socket must outlive it, and it must stay where it is while a step runs.
    IdleLimit(const asio::any_io_executor& executor, std::chrono::milliseconds period, TcpSocket& socket)
        : deadline_(executor, period), period_(period), socket_(socket) {}

    void cut_short() { deadline_.cut_short(); }

    [[nodiscard]] Deadline::Watch step() {
        // The clock also runs between steps. If it runs out there, no abort is armed and nothing
        // is closed; restart() then leaves it expired and watch() throws, so the next step does
        // not begin.
        deadline_.restart();
        return deadline_.watch([this] {
            boost::system::error_code ignored;
            socket_.close(ignored);
        });
    }
    bool expired() const { return deadline_.expired(); }
    std::chrono::milliseconds period() const { return period_; }

private:
    Deadline deadline_;
    std::chrono::milliseconds period_;
    TcpSocket& socket_;
};

// Who a request goes to, for its error messages.
struct Destination {
    // A reference, so the URL string must outlive the Destination. The callers keep it in their
    // own coroutine frame or in that of the coroutine awaiting them.
    const std::string& url;
    std::string authority;
};

std::string timed_out(const std::string& url) { return fmt::format("request for url ({}) timed out", url); }

Error cancelled(const std::string& url) { return Error(fmt::format("request for url ({}) cancelled", url)); }
// The same text as cancelled(), but with the type that tells a caller the request was not sent.
RequestNotSent cancelled_before_sending(const std::string& url) { return RequestNotSent(cancelled(url).what()); }

// Called inside a catch block, for a step before the whole request was written.
[[noreturn]] void throw_not_sent_with_context(const std::string& context) {
    std::throw_with_nested(RequestNotSent(context));
}

// Called inside a catch block: a step cut short by the idle limit fails as a time-out naming the host,
// any other failure keeps its own error under `context`.
[[noreturn]] void fail_step(const IdleLimit& idle, const Destination& to, bool sending, const std::string& context) {
    // Asked first because closing the socket makes the step fail with an error of its own, which
    // would hide the stall. A cancelled request also arrives here as expired, since cancelling
    // uses cut_short(); send() replaces that message with "cancelled".
    if (idle.expired()) {
        const std::string stalled = sending ? fmt::format("{} accepted none of the request for {}", to.authority,
                                                          describe_limit(idle.period()))
                                            : fmt::format("{} sent nothing for {}", to.authority,
                                                          describe_limit(idle.period()));
        const std::string message = fmt::format("{}: {}", timed_out(to.url), stalled);
        if (sending) throw RequestNotSent(message);
        throw Error(message);
    }
    if (sending) throw_not_sent_with_context(context);
    throw_with_context(context);
}

template <typename Stream>
asio::awaitable<void> write_request(Stream& stream, Request& request, const Destination& to, IdleLimit& idle) {
    try {
        http::request_serializer<http::vector_body<std::uint8_t>> serializer(request);
        // Written piece by piece so that each piece gets the whole idle period. A large body on a
        // slow link goes through as long as some of it keeps moving.
        while (!serializer.is_done()) {
            const auto watch = idle.step();
            co_await http::async_write_some(stream, serializer, asio::use_awaitable);
        }
    } catch (...) {
        fail_step(idle, to, true, fmt::format("error sending request for url ({})", to.url));
    }
}

// Reads until the parser has its header (or, with `whole`, the whole message), one idle step per read.
template <typename Stream>
asio::awaitable<void> read_until(Stream& stream, boost::beast::flat_buffer& buffer, ResponseParser& parser,
                                 bool whole, IdleLimit& idle) {
    // Bytes that arrived behind the header stay in the buffer, so the body has to be read with the
    // same buffer and parser as the header.
    while (whole ? !parser.is_done() : !parser.is_header_done()) {
        const auto watch = idle.step();
        co_await http::async_read_some(stream, buffer, parser, asio::use_awaitable);
    }
}

// A refusal's body is for an error message and a log: its start is enough, however much is sent.
template <typename Stream>
asio::awaitable<HttpResponse> read_refusal_body(Stream& stream, boost::beast::flat_buffer& buffer,
                                                ResponseParser& parser, const Destination& to, IdleLimit& idle) {
    const unsigned status = parser.get().result_int();
    try {
        // The comparison lets a body of exactly the limit go on to its end, so it is not reported
        // as cut. One byte more stops the loop.
        while (!parser.is_done() && parser.get().body().size() <= max_refusal_body_bytes) {
            const auto watch = idle.step();
            co_await http::async_read_some(stream, buffer, parser, asio::use_awaitable);
        }
    } catch (...) {
        fail_step(idle, to, false, fmt::format("error reading the reply body from url ({})", to.url));
    }
    Bytes body = std::move(parser.get().body());
    // The body is incomplete either because reading stopped before the end of the message or
    // because the last read took in more than is kept.
    const bool cut = !parser.is_done() || body.size() > max_refusal_body_bytes;
    if (body.size() > max_refusal_body_bytes) body.resize(max_refusal_body_bytes);
    co_return HttpResponse{status, std::move(body), cut};
}

template <typename Stream>
asio::awaitable<HttpResponse> read_response(Stream& stream, ReadBody read, std::uint64_t body_limit,
                                            const Destination& to, IdleLimit& idle) {
    // Outlives each parser, because the final reply may arrive in the same read as an interim one.
    // The parser takes one message only and is made anew for each.
    boost::beast::flat_buffer buffer;
    for (;;) {
        ResponseParser parser;
        // The bound depends on the status, which is known only once the header is in: a refusal
        // announcing a huge body is still read as a refusal.
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        parser.header_limit(max_reply_header_bytes);
        try {
            co_await read_until(stream, buffer, parser, false, idle);
        } catch (...) {
            fail_step(idle, to, false, fmt::format("error reading the reply from url ({})", to.url));
        }
        const unsigned status = parser.get().result_int();
        if (is_interim(status)) continue;
        // A refusal is read whatever `read` says, because its body is needed for the error
        // message.
        if (!is_success_status(status)) co_return co_await read_refusal_body(stream, buffer, parser, to, idle);
        // The body stays unread on the connection. That does no harm, as each request opens a
        // stream of its own and drops it afterwards.
        if (read == ReadBody::only_on_failure) co_return HttpResponse{status, {}};
        try {
            const auto announced = parser.content_length();
            // The header was parsed with no bound in force, so Beast has not compared the
            // announced length with `body_limit`; it is done here by hand. A reply without a
            // length, such as a chunked one, is stopped by the parser's limit during the read.
            if (announced && *announced > body_limit) throw boost::system::system_error(http::error::body_limit);
            parser.body_limit(body_limit);
        } catch (...) {
            fail_step(idle, to, false, fmt::format("error reading the reply from url ({})", to.url));
        }
        try {
            co_await read_until(stream, buffer, parser, true, idle);
        } catch (...) {
            fail_step(idle, to, false, fmt::format("error reading the reply body from url ({})", to.url));
        }
        co_return HttpResponse{status, std::move(parser.get().body())};
    }
}

template <typename Stream>
asio::awaitable<HttpResponse> exchange(Stream& stream, Request& request, ReadBody read, std::uint64_t body_limit,
                                       const Destination& to, IdleLimit& idle) {
    // A failure in this step is a RequestNotSent. One in the next step is not, because by then the
    // server may have acted on the request.
    co_await write_request(stream, request, to, idle);
    co_return co_await read_response(stream, read, body_limit, to, idle);
}

asio::awaitable<ServerStream> open_stream(const Url& url, LazyTlsContext& tls, const std::string& url_text,
                                          Deadline* deadline) {
    try {
        co_return co_await open_server_stream(url, tls, deadline);
    } catch (...) {
        throw_not_sent_with_context(fmt::format("error sending request for url ({})", url_text));
    }
}

bool is_followed_redirect(unsigned status) {
    // Other 3xx replies, such as 304, go back to the caller as they are.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request and reply of a download; `location` is set when the reply is a redirect to follow.
struct DownloadHop {
    GetResponse response;
    // Also empty for a redirect status that came without a Location header; such a reply is then
    // treated as the final one.
    std::string location;
};

[[noreturn]] void fail_reading(const std::string& context, const boost::system::error_code& error) {
    try {
        // Thrown only to become the handled exception that the context is wrapped around.
        throw boost::system::system_error(error);
    } catch (...) {
        throw_with_context(context);
    }
}

// The error Error(context) caused by `cause`, as a value.
std::exception_ptr error_with_context(const std::string& context, std::exception_ptr cause) {
    // The inner block throws the wrapped error and the outer one catches it, which turns it into a
    // value that can travel in a reply next to the status.
    try {
        try {
            std::rethrow_exception(cause);
        } catch (...) {
            throw_with_context(context);
        }
    } catch (...) {
        return std::current_exception();
    }
}

template <typename Stream>
asio::awaitable<DownloadHop> read_bounded_response(Stream& stream, const std::string& url, std::uint64_t body_limit) {
    boost::beast::flat_buffer buffer;
    for (;;) {
        ResponseParser parser;
        // Unlike in read_response(), the limit holds from the start and for every status.
        parser.body_limit(body_limit);
        parser.header_limit(max_reply_header_bytes);
        boost::system::error_code error;
        // A Content-Length above the limit ends the header with body_limit, the header itself read.
        co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, error));
        // A body announced as too long is no reason to fail here: the status is still wanted, and
        // a redirect is followed without its body.
        if (error && error != http::error::body_limit) {
            fail_reading(fmt::format("error reading the reply from url ({})", url), error);
        }
        const unsigned status = parser.get().result_int();
        if (!error && is_interim(status)) continue;

        DownloadHop hop;
        hop.response.status = status;
        if (is_followed_redirect(status)) {
            hop.location = std::string(parser.get()[http::field::location]);
            if (!hop.location.empty()) co_return hop;
        }
        // Skipped when the header already ended with body_limit. With a limit of 1000 bytes, a
        // Content-Length of 5000 is caught there, and a chunked body of 5000 during this read;
        // both give body_too_long and an empty body.
        if (!error) co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, error));
        if (error == http::error::body_limit) {
            hop.response.body_too_long = true;
        } else if (error) {
            // Handed back and not thrown, so that the caller still learns the status of a reply
            // whose body broke off.
            hop.response.body_error = error_with_context(fmt::format("error reading the reply body from url ({})", url),
                                                         std::make_exception_ptr(boost::system::system_error(error)));
        } else {
            hop.response.body = std::move(parser.get().body());
        }
        co_return hop;
    }
}

// The reads need no idle limit of their own: the download's one limit over everything is far shorter.
template <typename Stream>
asio::awaitable<DownloadHop> bounded_exchange(Stream& stream, TcpSocket& socket, Request& request,
                                              const Destination& to, std::uint64_t body_limit, Deadline& deadline,
                                              std::chrono::milliseconds idle_period) {
    // Stays armed over both the writing and the reading, so the download's limit can close the
    // socket at any point of the exchange.
    const auto watch = deadline.watch([&socket] {
        boost::system::error_code ignored;
        socket.close(ignored);
    });
    // Only write_request() takes steps from it. If it runs out while the reply is being read, no
    // abort is armed and the socket stays open.
    IdleLimit idle(co_await asio::this_coro::executor, idle_period, socket);
    co_await write_request(stream, request, to, idle);
    co_return co_await read_bounded_response(stream, to.url, body_limit);
}

asio::awaitable<DownloadHop> download_hop(LazyTlsContext& tls, const std::string& url_text,
                                          std::uint64_t body_limit, Deadline& deadline,
                                          std::chrono::milliseconds idle_period) {
    // Every hop is parsed and its scheme checked afresh, so a redirect cannot lead to anything but
    // http or https.
    const Url url = parse_url(url_text);
    if (url.scheme != "http" && url.scheme != "https") {
        throw Error(fmt::format("invalid URL {}: the scheme must be http or https", url_text));
    }
    // Each hop starts from a bare GET without extra headers or a body, so nothing is carried over
    // from one host to the next.
    HttpRequest source{"GET", url_text, {}, {}};
    Request request = build_request(source, url);
    ServerStream stream = co_await open_stream(url, tls, url_text, &deadline);
    // Refers into `stream`, which stays in this frame until the exchange has ended.
    TcpSocket& socket = tcp_socket(stream);
    const Destination to{url_text, url.authority()};
    co_return co_await std::visit(
        [&](auto& connected) {
            return bounded_exchange(connected, socket, request, to, body_limit, deadline, idle_period);
        },
        stream);
}

}  // namespace

bool is_valid_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        // Without the cast, bytes above 0x7F would be negative where char is signed and be taken
        // for control characters. They are allowed, and so is a tab.
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

namespace {
// Written once by the start-up before any client or thread exists, read by every client built after.
HttpTimeouts process_timeouts;
}  // namespace

// Adds to `base` the time the bytes take at the slowest accepted rate: 32 MiB is 33554432 * 1000 /
// 65536 = 512000 ms, or 512 s. Multiplying first keeps the milliseconds that dividing first would
// round away.
std::chrono::milliseconds total_limit(std::chrono::milliseconds base, std::uint64_t request_bytes,
                                      std::uint64_t reply_bytes) {
    // The reply size is capped at what can be received at all, so a huge caller's limit neither
    // overflows the sum nor stretches the time without end.
    const std::uint64_t bytes = request_bytes + std::min(reply_bytes, max_reply_body_bytes);
    return base + std::chrono::milliseconds(bytes * 1000 / slowest_transfer_bytes_per_second);
}

HttpTimeouts HttpTimeouts::process_defaults() { return process_timeouts; }
void HttpTimeouts::set_process_defaults(HttpTimeouts timeouts) { process_timeouts = timeouts; }

// Takes the defaults by value: a later set_process_defaults() does not reach clients that already
// exist.
HttpClient::HttpClient() : HttpClient(HttpTimeouts::process_defaults()) {}

HttpClient::HttpClient(HttpTimeouts timeouts) : tls_(LazyTlsContext::process_wide()), timeouts_(timeouts) {}

// Connects, then exchanges, each phase under limits of its own. `source` is taken by value because
// the coroutine and its Destination go on using the URL after the caller's argument may be gone.
// Each failure is sorted in the same order: a cancel first, then a limit, then the error itself.
asio::awaitable<HttpResponse> HttpClient::send(HttpRequest source, ReadBody read) const {
    const Url url = parse_url(source.url);
    if (url.scheme != "http" && url.scheme != "https") {
        throw Error(fmt::format("invalid URL {}: the scheme must be http or https", source.url));
    }
    Request request = build_request(source, url);
    const Destination to{source.url, url.authority()};
    const auto executor = co_await asio::this_coro::executor;
    // A caller can lower the cap of 64 MiB but not raise it; 0 means the cap itself.
    const std::uint64_t body_limit = source.max_reply_body_bytes != 0
                                         ? std::min(source.max_reply_body_bytes, max_reply_body_bytes)
                                         : max_reply_body_bytes;

    if (is_cancelled(cancel_)) throw cancelled_before_sending(source.url);
    std::optional<ServerStream> stream;
    {
        // The block ends this limit as soon as the connection stands, so its timer cannot disturb
        // the exchange.
        Deadline connect_limit(executor, timeouts_.connect);
        const auto hook = RequestCancel::arm(cancel_, [&connect_limit] { connect_limit.cut_short(); });
        try {
            stream.emplace(co_await open_stream(url, *tls_, source.url, &connect_limit));
        } catch (...) {
            // Has to come before the expiry test: a cancel cuts the connect limit short, so it
            // would otherwise be reported as a time-out.
            if (is_cancelled(cancel_)) throw cancelled_before_sending(source.url);
            if (!connect_limit.expired()) throw;
            throw RequestNotSent(fmt::format("{}: no connection to {} within {}", timed_out(source.url),
                                             to.authority, describe_limit(timeouts_.connect)));
        }
    }
    // A cancel that came after the first hook was gone and before the next one is armed would have
    // nothing to act on, so it is looked for here.
    if (is_cancelled(cancel_)) throw cancelled_before_sending(source.url);
    TcpSocket& socket = tcp_socket(*stream);
    if (keep_alive_) enable_tcp_keep_alive(socket.native_handle(), *keep_alive_);
    IdleLimit idle(executor, timeouts_.idle, socket);
    const auto hook = RequestCancel::arm(cancel_, [&idle] { idle.cut_short(); });
    // The whole exchange has a limit of its own: one that trickles keeps the idle limit from ever running out.
    const auto whole_limit = total_limit(timeouts_.total, request.body().size(), source.max_reply_body_bytes);
    std::optional<Deadline> total;
    // A long poll asks the server to hold its reply, so only the idle limit and a cancel bound it.
    // The empty optional then yields a Watch that does nothing.
    if (!source.long_poll) total.emplace(executor, whole_limit);
    const auto total_watch = Deadline::watch(total ? &*total : nullptr, [&socket] {
        boost::system::error_code ignored;
        socket.close(ignored);
    });
    try {
        co_return co_await std::visit(
            [&](auto& connected) { return exchange(connected, request, read, body_limit, to, idle); }, *stream);
    } catch (...) {
        if (is_cancelled(cancel_)) throw cancelled(source.url);
        // An idle expiry already carries its own message from fail_step(). Only when the total
        // limit alone closed the socket is the error replaced, as it would otherwise read like a
        // broken connection.
        if (!total || !total->expired() || idle.expired()) throw;
        throw Error(fmt::format("{}: {} did not finish the exchange within {}", timed_out(source.url), to.authority,
                                describe_limit(whole_limit)));
    }
}

asio::awaitable<GetResponse> HttpClient::get(std::string url, GetLimits limits) const {
    if (is_cancelled(cancel_)) throw cancelled(url);
    // One limit for the whole download: connecting, every redirect and the last body all draw on
    // the same time.
    Deadline deadline(co_await asio::this_coro::executor, limits.time_limit);
    const auto hook = RequestCancel::arm(cancel_, [&deadline] { deadline.cut_short(); });
    std::string current = url;
    try {
        // Redirects are counted from 0 and refused at 10, so up to eleven requests go out: the
        // first one and ten that were followed.
        for (int redirects = 0;; ++redirects) {
            DownloadHop hop = co_await download_hop(*tls_, current, limits.max_body_bytes, deadline, timeouts_.idle);
            if (hop.location.empty()) {
                // A broken body comes back as a value and does not reach the catch block by
                // itself, so a cancel and an expired limit have to be recognised here too.
                if (hop.response.body_error && is_cancelled(cancel_)) throw cancelled(url);
                if (hop.response.body_error && deadline.expired()) {
                    hop.response.body_error = error_with_context(timed_out(url), hop.response.body_error);
                }
                co_return std::move(hop.response);
            }
            if (redirects == max_redirects) throw Error(fmt::format("too many redirects for url ({})", url));
            // Resolved against the URL of the latest hop, not the first one, as a relative
            // Location refers to the page that sent it.
            current = redirect_target(current, hop.location);
        }
    } catch (...) {
        // The error names the URL the caller asked for, even when a later hop was running.
        if (is_cancelled(cancel_)) throw cancelled(url);
        if (!deadline.expired()) throw;
        throw_with_context(timed_out(url));
    }
}

HttpClient HttpClient::cancelled_by(std::shared_ptr<RequestCancel> cancel) const {
    HttpClient copy = *this;
    // The copy listens to `cancel` alone: one that this client already had is not carried over,
    // and this client itself stays as it was.
    copy.cancel_ = std::move(cancel);
    return copy;
}

}  // namespace kestrion::api
