#pragma once
// The live updates as the UI thread sees them: whether each event stream is live and, when it is not,
// why (the top bar's connection indicator says so), and the server-list request that fills the list
// while the server-list stream does not deliver it. The streams reconnect on their own; nothing here
// changes how or when.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "gui/desktop/coalesced_refresh.hpp"
#include "gui/desktop/stream_health.hpp"

namespace kestrion::gui {

class Desktop;

using SteadyTime = std::chrono::steady_clock::time_point;

// An attempt unanswered this long is shown as failed, though the watcher still waits for it.
inline constexpr std::chrono::seconds stream_answer_grace{3};
// After failures, an open connection counts as live once it delivered a frame or stayed open this long:
// a server that closes each connection at once never shows as connected in between.
inline constexpr std::chrono::seconds reconnected_settle{3};
// The server list is asked for by request when the stream has not delivered it this long after start...
inline constexpr std::chrono::seconds first_list_wait{3};
// ...and after failed attempts of the stream, at most this often.
inline constexpr std::chrono::seconds list_request_interval{10};

enum class StreamState { connecting, live, unavailable };

struct StreamStatus {
    StreamState state = StreamState::connecting;
    std::string reason;   // unavailable: one short line
    std::string detail;   // unavailable: the error's own message
};

// The short line for a failure, such as "server refused the connection (403 Forbidden)".
std::string stream_failure_reason(const StreamFailureReport& failure);

// One stream's reports, with the times the UI thread first saw each phase.
class StreamObserver {
public:
    void observe(const StreamReport& report, SteadyTime now);
    StreamStatus status(SteadyTime now) const;
    // The next time at which `status` changes by the clock alone, if any.
    std::optional<SteadyTime> next_change(SteadyTime now) const;
    const StreamReport& report() const { return report_; }

private:
    StreamReport report_;
    std::uint64_t seen_attempts_ = 0;
    StreamPhase seen_phase_ = StreamPhase::connecting;
    std::optional<SteadyTime> phase_seen_at_;
};

struct ConnectionIndicator {
    StreamState state = StreamState::connecting;
    std::string text = "Connecting…";
    std::string detail;   // for the hover text: which stream failed and how; empty when none did
};

// "●  Connected" while both streams are live, "Live updates unavailable: {reason}" while one is not
// (the server list's reason first), "Connecting…" otherwise.
ConnectionIndicator connection_indicator(const StreamStatus& server_list, const StreamStatus& direct_messages);

// Whether a server-list request has brought the list, set by the job that made it.
struct ListRequestOutcome {
    std::atomic<bool> succeeded{false};
};

// The request goes through the server-list refresh, so it never runs beside another one.
class ServerListFallback {
public:
    // `request_running`: the flag of the refresh the request goes through.
    explicit ServerListFallback(JobRunning request_running = make_job_running())
        : request_running_(std::move(request_running)) {}

    // The time the watchers started; later calls change nothing.
    void start(SteadyTime now);
    // Whether to ask for the list now: no request is running, the last one is at least the interval
    // old, and the stream has failed since it, or has delivered no list (nor has a request) since start
    // for the first wait.
    bool due(const StreamReport& stream, SteadyTime now) const;
    // A request starts now: the failures so far are answered by it.
    void requested(const StreamReport& stream, SteadyTime now);
    // When `due` may turn true by the clock alone, if any.
    std::optional<SteadyTime> next_check(const StreamReport& stream, SteadyTime now) const;
    const std::shared_ptr<ListRequestOutcome>& outcome() const { return outcome_; }

private:
    bool list_received(const StreamReport& stream) const;

    std::optional<SteadyTime> started_;
    std::optional<SteadyTime> last_request_;
    std::uint64_t failures_answered_ = 0;
    JobRunning request_running_;
    std::shared_ptr<ListRequestOutcome> outcome_ = std::make_shared<ListRequestOutcome>();
};

struct LiveUpdates {
    // `fallback_running`: the flag of the server-list refresh the stand-in request goes through.
    explicit LiveUpdates(JobRunning fallback_running) : fallback(std::move(fallback_running)) {}

    std::shared_ptr<StreamHealth> server_list_health = std::make_shared<StreamHealth>();
    std::shared_ptr<StreamHealth> direct_messages_health = std::make_shared<StreamHealth>();
    StreamObserver server_list;
    StreamObserver direct_messages;
    ServerListFallback fallback;
    ConnectionIndicator indicator;   // as of this frame; the top bar draws it
};

// The first of the times given, if any.
std::optional<SteadyTime> earliest_of(std::initializer_list<std::optional<SteadyTime>> times);

// Once per frame, after the results are applied: reads both streams' reports, starts the server-list
// request when it is due, and sets the indicator.
void track_live_updates(Desktop& desktop);

}  // namespace kestrion::gui
