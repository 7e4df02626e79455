#include "remote_control/control_sender.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/ready_sources.hpp"
#include "direct/socket_address.hpp"
#include "protocol/core/error.hpp"
#include "protocol/json/value_text.hpp"
#include "protocol/remote_input/event_text.hpp"
#include "protocol/remote_input/text_rules.hpp"
#include "remote_control/control_link.hpp"
#include "protocol/remote_input/held_input.hpp"

namespace kestrion::remote_control {

namespace asio = boost::asio;

namespace {

// Standard input a line at a time through the runtime. A line ends at a line feed; the last line may
// end at the end of input instead.
class LineReader {
public:
    explicit LineReader(const asio::any_io_executor& executor) : input_(executor, duplicate_stdin()) {}

    // Nothing at the end of input; throws on a read error.
    asio::awaitable<std::optional<std::string>> next_line() {
        for (;;) {
            if (const auto end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                co_return line;
            }
            if (ended_) {
                if (pending_.empty()) co_return std::nullopt;
                co_return std::exchange(pending_, std::string());
            }
            boost::system::error_code error;
            std::array<char, read_chunk> chunk{};
            const auto count = co_await input_.async_read_some(asio::buffer(chunk),
                                                               asio::redirect_error(asio::use_awaitable, error));
            pending_.append(chunk.data(), count);
            if (error == asio::error::eof) {
                ended_ = true;
            } else if (error) {
                with_context("cannot read standard input", [&] { throw_system_error(error); });
            }
        }
    }

    void cancel() {
        boost::system::error_code ignored;
        input_.cancel(ignored);
    }

private:
    static constexpr std::size_t read_chunk = 4096;

    // Our own descriptor, so closing it leaves the process's standard input alone.
    static int duplicate_stdin() {
        const int descriptor = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0) {
            throw_system_error(boost::system::error_code(errno, boost::system::system_category()));
        }
        return descriptor;
    }

    asio::posix::stream_descriptor input_;
    std::string pending_;
    bool ended_ = false;
};

}  // namespace

asio::awaitable<nlohmann::json> control_send(const SigningKey& identity, SenderTarget target,
                                             std::vector<std::string> events) {
    auto link = co_await open_control_link(identity, target);
    for (const auto& event : events) co_await send_event(link, event);
    boost::system::error_code error;
    const auto local = link.socket.local_endpoint(error);
    if (error) throw_system_error(error);
    co_return nlohmann::json{{"local_address", socket_address_text(local)},
                             {"peer_address", socket_address_text(target.peer)},
                             {"sent", events.size()}};
}

// Every end after the handshake (end of input, SIGINT or SIGTERM, an error) first lets go of what was
// forwarded as held, so the host is not left with a key or button down.
asio::awaitable<nlohmann::json> control_stream(const SigningKey& identity, SenderTarget target) {
    auto link = co_await open_control_link(identity, target);
    auto executor = co_await asio::this_coro::executor;
    LineReader reader(executor);
    asio::signal_set stop_signals(executor, SIGINT, SIGTERM);
    remote_input::HeldInput held;
    std::uint64_t sent = 0;

    // A line, or nothing at the end of input and at a stop signal.
    using Outcome = std::optional<std::string>;
    enum : std::size_t { line_source, stop_source, source_count };
    async::ReadySources<Outcome> sources(executor, source_count);
    auto start_line = [&] {
        sources.start(line_source, [&] { return reader.next_line(); }, [&] { reader.cancel(); });
    };
    start_line();
    sources.start(stop_source, [&]() -> asio::awaitable<Outcome> {
        co_await stop_signals.async_wait(asio::use_awaitable);
        co_return std::nullopt;
    }, [&] {
        boost::system::error_code ignored;
        stop_signals.cancel(ignored);
    });

    std::exception_ptr failure;
    try {
        for (;;) {
            const auto ready = co_await sources.next();
            auto line = sources.take(ready);
            if (!line) break;
            start_line();
            if (!line->empty() && line->back() == '\r') line->pop_back();
            if (!json::is_valid_utf8(*line)) throw Error("standard input is not valid UTF-8");
            const auto text = remote_input::trim_white_space(*line);
            if (text.empty()) continue;
            const auto event = remote_input::parse_input_event(text);
            co_await send_input(link, event);
            held.note_sent(event);
            ++sent;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await sources.stop();
    try {
        for (const auto& release : held.releases()) co_await send_input(link, release);
    } catch (...) {
        if (!failure) failure = std::current_exception();  // the first error is the one reported
    }
    if (failure) std::rethrow_exception(failure);
    co_return nlohmann::json{{"peer_address", socket_address_text(target.peer)}, {"sent", sent}};
}

}  // namespace kestrion::remote_control
