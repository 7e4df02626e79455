/*
 * Builds loopback TCP servers by hand from POSIX sockets, so that a client can be stalled at a
 * chosen step. Both peers get their listening socket and port from one helper and differ in what
 * follows. One never accepts and leaves connections to the kernel's queue, which can be filled on
 * demand. The other runs a thread that accepts a single connection, answers the upgrade and
 * returns, leaving the socket open and unread until its destructor joins the thread and closes it.
 */
#include "stalling_peers.hpp"

#include <cstring>
#include <stdexcept>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "protocol/core/base64.hpp"

namespace kestrion::testing {
namespace {

// RFC 6455 section 1.3.
constexpr std::string_view websocket_guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The zeroed address asks for port 0, so the kernel picks a free one and `getsockname` reads it
// back. The caller owns the returned descriptor; on failure nothing stays open.
int listen_on_loopback(int backlog, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on loopback");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// The match is case-sensitive and needs exactly one space after the colon. For "Sec-WebSocket-Key"
// (17 characters) the value starts 19 past the match and runs to the line's end. A header not
// found gives an empty string.
std::string header_value(const std::string& request, std::string_view name) {
    const auto at = request.find(std::string(name) + ": ");
    if (at == std::string::npos) return {};
    const auto start = at + name.size() + 2;
    return request.substr(start, request.find("\r\n", start) - start);
}

// The raw 20-byte digest is encoded, not its hex text; a client compares the result with its own
// and refuses the upgrade on a mismatch.
std::string accept_key(const std::string& key) {
    const std::string joined = key + std::string(websocket_guid);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    return base64_encode(ByteView(digest, sizeof digest));
}

}  // namespace

// On Linux a backlog of 0 still lets one completed connection wait.
SilentListener::SilentListener() { listener_ = listen_on_loopback(0, port_); }

SilentListener::~SilentListener() {
    if (filler_ >= 0) ::close(filler_);
    ::close(listener_);
}

// A listening socket polls readable once a connection can be accepted. The zero timeout makes this
// an instant look, and the connection stays queued.
bool SilentListener::has_waiting_connection() const {
    pollfd listening{listener_, POLLIN, 0};
    return ::poll(&listening, 1, 0) == 1;
}

void SilentListener::fill() {
    // This connect takes the queue's only place, so it has to run before any other client
    // connects. The descriptor stays open until the destructor.
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot fill the accept queue");
    }
}

FrozenWebSocketPeer::FrozenWebSocketPeer() {
    listener_ = listen_on_loopback(1, port_);
    thread_ = std::thread([this] { serve(); });
}

FrozenWebSocketPeer::~FrozenWebSocketPeer() {
    ::shutdown(listener_, SHUT_RDWR);   // wakes an accept still waiting
    // Joining first means `connection_` has its final value, and the listener's number cannot be
    // reused while the thread still holds it.
    thread_.join();
    if (connection_ >= 0) ::close(connection_);
    ::close(listener_);
}

void FrozenWebSocketPeer::serve() {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // Stored before the first read, so the destructor closes the connection even when `serve`
    // returns early.
    connection_ = fd;
    std::string request;
    char chunk[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) return;
        request.append(chunk, static_cast<std::size_t>(got));
    }
    // Beast writes header names in canonical case.
    const std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: " +
                              accept_key(header_value(request, "Sec-WebSocket-Key")) + "\r\n\r\n";
    (void)::write(fd, reply.data(), reply.size());
}

}  // namespace kestrion::testing
