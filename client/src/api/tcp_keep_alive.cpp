/*
 * Switches on keep-alive for one socket and sets its timing through a helper that turns a failing
 * setsockopt into an exception.
 */
#include "api/tcp_keep_alive.hpp"

#include <cerrno>
#include <system_error>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "protocol/core/error.hpp"

namespace kestrion::api {
namespace {

void set_option(int descriptor, int level, int name, int value) {
    if (::setsockopt(descriptor, level, name, &value, sizeof value) != 0) {
        try {
            // Thrown and caught at once, so that the system error is the current exception when
            // the context is added and becomes its cause.
            throw std::system_error(errno, std::system_category());
        } catch (...) {
            throw_with_context("cannot enable TCP keep-alive");
        }
    }
}

}  // namespace

void enable_tcp_keep_alive(int descriptor, const TcpKeepAlive& settings) {
    // With the default settings a dead peer is noticed after 30 + 10 * 3 = 60 seconds.
    set_option(descriptor, SOL_SOCKET, SO_KEEPALIVE, 1);
    set_option(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(settings.idle.count()));
    set_option(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(settings.interval.count()));
    set_option(descriptor, IPPROTO_TCP, TCP_KEEPCNT, settings.probes);
}

}  // namespace kestrion::api
