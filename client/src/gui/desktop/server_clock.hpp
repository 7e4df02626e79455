#pragma once
// The server's clock as its replies tell it, for judging the times the server writes into its records
// (a message's `created_at`) against a moment of our own, whatever the local clock says. A reply dated
// T (its Date header, whole seconds) that arrived at the local steady instant S says the server's clock
// read at least T then, so it reads at least T + (now - S) now: the estimate is never ahead of the
// server's clock, and behind it by at most a second and the reply's way back. Shared by the requests
// of many threads.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace kestrion::api {

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the form every server sends its Date header in, as
// Unix seconds; none for any other text.
std::optional<std::int64_t> parse_http_date(std::string_view text);

class ServerClock {
public:
    // A reply's Date header as it came (ignored when it is not an IMF-fixdate), and when it came.
    void saw_date(std::string_view date, std::chrono::steady_clock::time_point arrived);
    void saw(std::int64_t server_seconds, std::chrono::steady_clock::time_point arrived);
    // Unix seconds on the server's clock at the local steady instant `at`, rounded down; none until a
    // reply has said.
    std::optional<std::int64_t> at(std::chrono::steady_clock::time_point at) const;
    std::optional<std::int64_t> now() const { return at(std::chrono::steady_clock::now()); }

private:
    static constexpr std::int64_t unknown = std::numeric_limits<std::int64_t>::min();
    // The server's Unix time, in milliseconds, less the steady clock's at the same moment: the newest
    // reply's, so that a server whose clock was set back is followed.
    std::atomic<std::int64_t> offset_ms_{unknown};
};

}  // namespace kestrion::api
