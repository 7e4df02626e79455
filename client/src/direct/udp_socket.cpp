/*
 * Opens bound UDP sockets and receives single datagrams against a deadline. Receiving alternates
 * between a non-blocking read and a wait in which a timer races the socket; whichever way the wait
 * ends, the loop reads again and only then looks at the clock. System failures leave as Error with
 * the operating system's text.
 */
#include "direct/udp_socket.hpp"

#include <memory>

#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/inherited_descriptors.hpp"
#include "protocol/core/error.hpp"

namespace kestrion {
namespace {

namespace asio = boost::asio;

// Far enough to be "no limit" for a person, near enough that the clock's arithmetic cannot overflow.
constexpr auto longest_wait = std::chrono::hours(24 * 365 * 100);

std::optional<ReceivedDatagram> try_receive(asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer) {
    ReceivedDatagram datagram;
    boost::system::error_code error;
    datagram.size = socket.receive_from(asio::buffer(buffer.data(), buffer.size()), datagram.sender, 0, error);
    // An empty queue is the normal case and not a failure; the caller decides whether to wait on.
    if (error == asio::error::would_block || error == asio::error::try_again) return std::nullopt;
    if (error) throw_system_error(error);
    return datagram;
}

// Waits until the socket is readable or the deadline passes. The timer's handler may already be queued
// when the socket wins, so it only cancels while the race is still open.
asio::awaitable<void> wait_readable(asio::ip::udp::socket& socket, Clock::time_point deadline) {
    struct Race {
        bool settled = false;
    };
    // Shared with the timer's handler, which can still run after this coroutine has returned and
    // its locals are gone.
    auto race = std::make_shared<Race>();
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_at(deadline);
    timer.async_wait([race, &socket](const boost::system::error_code& error) {
        // The flag is tested before the socket is touched, so a late handler cannot cancel a later
        // wait on it.
        if (error || race->settled) return;
        race->settled = true;
        socket.cancel();
    });
    boost::system::error_code error;
    co_await socket.async_wait(asio::ip::udp::socket::wait_read, asio::redirect_error(asio::use_awaitable, error));
    race->settled = true;
    timer.cancel();
    // An aborted wait is how the deadline shows up here, so it returns normally and leaves the
    // verdict to the caller's clock check.
    if (error && error != asio::error::operation_aborted) throw_system_error(error);
}

}  // namespace

Clock::time_point deadline_after(WholeSeconds limit) {
    // Compared in whole seconds, before the conversion to the clock's finer ticks could overflow.
    // Limits above 3,153,600,000 seconds are cut to that.
    const auto wait = limit > std::chrono::duration_cast<WholeSeconds>(longest_wait)
                          ? Clock::duration(longest_wait)
                          : std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(limit.count()));
    return Clock::now() + wait;
}

asio::ip::udp::socket bound_udp_socket(const asio::any_io_executor& executor, const asio::ip::udp::endpoint& local) {
    asio::ip::udp::socket socket(executor);
    boost::system::error_code error;
    try {
        // Close-on-exec at once: a worker the desktop starts must not hold the port.
        platform::open_close_on_exec(socket, local.protocol());
    } catch (const boost::system::system_error& failure) {
        error = failure.code();
    }
    // Binds only if opening succeeded, so the error thrown below is that of the first step that
    // failed.
    if (!error) socket.bind(local, error);
    if (error) throw_system_error(error);
    return socket;
}

asio::awaitable<std::optional<ReceivedDatagram>> receive_before(asio::ip::udp::socket& socket,
                                                                std::span<std::uint8_t> buffer,
                                                                Clock::time_point deadline) {
    // Without this the read in the loop would block the whole thread instead of reporting an empty
    // queue.
    socket.non_blocking(true);
    for (;;) {
        // Readiness is only a hint, so a wake-up without a datagram goes round again with the same
        // deadline.
        if (auto datagram = try_receive(socket, buffer)) co_return datagram;
        if (Clock::now() >= deadline) co_return std::nullopt;
        co_await wait_readable(socket, deadline);
    }
}

void throw_system_error(const boost::system::error_code& error) {
    throw Error(error.message());
}

void throw_timed_out(const std::string& message) {
    // The inner error is thrown first so that it is the one being handled when the context is
    // added.
    try {
        throw Error("deadline has elapsed");
    } catch (...) {
        throw_with_context(message);
    }
}

}  // namespace kestrion
