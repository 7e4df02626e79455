#pragma once
// What a started program inherits of our descriptors: its three standard streams and nothing else.
// Our own sockets are close-on-exec from the moment they exist (Asio does not ask for that), and the
// starting code closes whatever else a library left inheritable.

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

namespace kestrion::platform {

// The first descriptor after standard input, output and error.
inline constexpr int first_inherited_extra = 3;

// Opens the Asio socket `socket` for `protocol` with close-on-exec set at once, so that no child
// started meanwhile on another thread holds it. Throws boost::system::system_error.
template <typename Socket, typename Protocol>
void open_close_on_exec(Socket& socket, const Protocol& protocol) {
    const int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol());
    if (fd < 0) throw boost::system::system_error(errno, boost::system::system_category());
    boost::system::error_code error;
    socket.assign(protocol, fd, error);
    if (error) {
        ::close(fd);
        throw boost::system::system_error(error);
    }
}

// The highest descriptor number this process may hold, plus one: the bound of the slow way of
// `close_extra_descriptors_on_exec`, read before a fork.
int descriptor_bound() noexcept;

// Marks every descriptor from 3 on close-on-exec. Async-signal-safe, for a forked child before exec;
// where the system cannot do it in one call, each descriptor below `bound` is marked in turn.
void close_extra_descriptors_on_exec(int bound) noexcept;

}  // namespace kestrion::platform
