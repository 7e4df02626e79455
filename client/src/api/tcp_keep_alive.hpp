#pragma once
// TCP keep-alive for connections that may stay quiet for a long time (the desktop's event streams and
// long polls): a peer that vanished without closing, or a path that silently broke, is noticed after
// idle + interval * probes and the pending read fails, where it would otherwise wait for good.

#include <chrono>

namespace kestrion::api {

struct TcpKeepAlive {
    std::chrono::seconds idle{30};       // quiet time before the first probe
    std::chrono::seconds interval{10};   // between unanswered probes
    int probes = 3;                      // unanswered probes that end the connection
};

// On a connected TCP socket's descriptor. Throws Error with the system's error as cause.
void enable_tcp_keep_alive(int descriptor, const TcpKeepAlive& settings);

}  // namespace kestrion::api
