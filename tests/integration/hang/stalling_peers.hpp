#pragma once
// Loopback peers that stall the way a broken server or network does, for the time-limit tests.

#include <atomic>
#include <string>
#include <thread>

namespace kestrion::testing {

// A listening socket that never accepts. Its accept queue holds one connection: until `fill` the next
// connect completes at the TCP level and then hears nothing (a TLS handshake stalls); after `fill`
// the kernel drops further connection attempts, so a connect itself stalls.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return port_; }
    void fill();
    // Whether a connection waits in the accept queue: the peer's connect has completed.
    bool has_waiting_connection() const;

private:
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

// Accepts one WebSocket connection, answers its upgrade correctly, then reads nothing more and never
// answers: a close frame goes unanswered and writes stall once the socket buffers are full.
class FrozenWebSocketPeer {
public:
    FrozenWebSocketPeer();
    ~FrozenWebSocketPeer();
    FrozenWebSocketPeer(const FrozenWebSocketPeer&) = delete;
    FrozenWebSocketPeer& operator=(const FrozenWebSocketPeer&) = delete;

    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/frozen"; }

private:
    void serve();

    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> connection_{-1};
    std::thread thread_;
};

}  // namespace kestrion::testing
