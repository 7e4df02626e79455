#pragma once
// UDP sockets of the direct-link code: binding, and receiving one datagram with a deadline on asio
// coroutines without per-operation cancellation.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

namespace kestrion {

using Clock = std::chrono::steady_clock;
// Whole seconds as the command line counts them; wide enough for every unsigned 64-bit value.
using WholeSeconds = std::chrono::duration<std::uint64_t>;

// now + limit, saturated far in the future instead of overflowing the clock.
Clock::time_point deadline_after(WholeSeconds limit);

// A socket of `local`'s family bound to `local`; failures are thrown as the system's message.
boost::asio::ip::udp::socket bound_udp_socket(const boost::asio::any_io_executor& executor,
                                              const boost::asio::ip::udp::endpoint& local);

struct ReceivedDatagram {
    std::size_t size = 0;
    boost::asio::ip::udp::endpoint sender;
};

// Takes one datagram that is already queued or arrives before `deadline` (one already queued is taken
// even when the deadline has passed). Returns nothing when none came; other receive errors are thrown
// as the system's message. `buffer` should be one byte larger than the largest datagram the caller
// accepts: the kernel silently cuts longer datagrams to the buffer's size.
boost::asio::awaitable<std::optional<ReceivedDatagram>> receive_before(
    boost::asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer, Clock::time_point deadline);

// The system's error text as our error (the text is what the operating system says, unchanged).
[[noreturn]] void throw_system_error(const boost::system::error_code& error);

// Throws Error(message) caused by the expiry of its timer.
[[noreturn]] void throw_timed_out(const std::string& message);

}  // namespace kestrion
