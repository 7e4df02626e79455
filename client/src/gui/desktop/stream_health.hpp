#pragma once
// What an event-stream watcher says about its connection: written on the watcher's thread as the
// attempts go, read by the UI thread once per frame. It only reports; the watcher's own reconnect rule
// does not depend on it.

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

namespace kestrion::gui {

enum class StreamPhase {
    connecting,   // an attempt is under way: connect and upgrade
    open,         // upgraded; frames are read
    waiting,      // the last attempt failed or its connection ended; the next one follows
    stopped,      // the watcher has ended for good
};

enum class StreamFailure {
    no_connection,   // no TCP or TLS connection
    no_answer,       // a time limit ran out before the upgrade was answered
    refused,         // the upgrade was answered with an HTTP status
    not_set_up,      // the connection ended during the upgrade, or its reply was no upgrade
    closed,          // the open connection was closed by the server (close frame, end of stream)
    lost,            // reading the open connection failed
    unusable,        // the watcher cannot work with this server address
};

struct StreamFailureReport {
    StreamFailure kind = StreamFailure::lost;
    unsigned status = 0;   // refused: the reply's status
    std::string message;   // the error's own message
};

struct StreamReport {
    StreamPhase phase = StreamPhase::connecting;
    std::uint64_t attempts = 0;   // attempts started
    std::uint64_t failures = 0;   // attempts that failed or whose connection ended
    bool delivered = false;       // the open connection has forwarded a frame
    bool ever_delivered = false;
    std::optional<StreamFailureReport> last_failure;
};

class StreamHealth {
public:
    void attempt_started();
    void opened();
    void delivered();
    void failed(StreamFailureReport failure);
    void stopped(StreamFailureReport reason);
    StreamReport report() const;

private:
    mutable std::mutex mutex_;
    StreamReport report_;
};

// The failure of an attempt that threw `error`: while opening (`opened` false), by the opening step
// that failed; afterwards, a lost connection.
StreamFailureReport attempt_failure(const std::exception& error, bool opened);
// An open connection that the server ended.
StreamFailureReport connection_closed();

}  // namespace kestrion::gui
