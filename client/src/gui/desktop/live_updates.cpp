/*
 * Turns what the two event streams report into the status line the user sees, and decides when the
 * server list must be requested because the stream has not brought it. Each frame first hands the
 * newest reports to the observers, since the status and the next change are worked out from the
 * phase and the time stored there. The fallback keeps its own count of failures already answered.
 * Both also name the next moment at which time alone matters, so that the frame loop can sleep
 * until then.
 */
#include "gui/desktop/live_updates.hpp"


#include "api/status_error.hpp"

namespace kestrion::gui {
namespace {

// Compared with the phrase looked up for a status: on a match only the number is shown, in the
// form "HTTP 599".
constexpr std::string_view unknown_phrase = "<unknown status code>";

std::string refused_status(unsigned status) {
    if (kestrion::api::reason_phrase(status) == unknown_phrase) return "HTTP " + std::to_string(status);
    return kestrion::api::status_text(status);
}

StreamStatus unavailable(const StreamFailureReport& failure) {
    return {StreamState::unavailable, stream_failure_reason(failure), failure.message};
}

}  // namespace

// Empty entries are skipped, so the result is empty only when no entry holds a time.
std::optional<SteadyTime> earliest_of(std::initializer_list<std::optional<SteadyTime>> times) {
    std::optional<SteadyTime> first;
    for (const auto& time : times) {
        if (time && (!first || *time < *first)) first = time;
    }
    return first;
}

std::string stream_failure_reason(const StreamFailureReport& failure) {
    switch (failure.kind) {
    case StreamFailure::no_connection: return "cannot connect to the server";
    case StreamFailure::no_answer: return "no answer from the server";
    case StreamFailure::refused: return "server refused the connection (" + refused_status(failure.status) + ")";
    case StreamFailure::not_set_up: return "server did not set up the connection";
    case StreamFailure::closed: return "server closed the connection";
    case StreamFailure::lost: return "connection lost";
    case StreamFailure::unusable: return "not available for this server address";
    }
    return "connection lost";
}

void StreamObserver::observe(const StreamReport& report, SteadyTime now) {
    // A new attempt restarts the clock even in the same phase. If attempt 1 was seen connecting at
    // 0 s and attempt 2 at 2 s, the grace ends at 5 s, not 3 s.
    if (!phase_seen_at_ || report.attempts != seen_attempts_ || report.phase != seen_phase_) {
        phase_seen_at_ = now;
        seen_attempts_ = report.attempts;
        seen_phase_ = report.phase;
    }
    report_ = report;
}

StreamStatus StreamObserver::status(SteadyTime now) const {
    const auto in_phase = phase_seen_at_ ? now - *phase_seen_at_ : SteadyTime::duration::zero();
    // With no failure so far, the default status reads as connecting.
    const auto last_failure = [&] {
        return report_.last_failure ? unavailable(*report_.last_failure) : StreamStatus{};
    };
    switch (report_.phase) {
    case StreamPhase::open:
        // After failures, a stream first seen open at 10 s without a frame keeps showing its last
        // failure until 13 s.
        if (report_.failures == 0 || report_.delivered || in_phase >= reconnected_settle) {
            return {StreamState::live, "", ""};
        }
        return last_failure();
    case StreamPhase::connecting:
        if (in_phase >= stream_answer_grace) {
            return unavailable({StreamFailure::no_answer, 0, "no answer to the connection request yet"});
        }
        return last_failure();
    case StreamPhase::waiting:
    case StreamPhase::stopped: return last_failure();
    }
    return last_failure();
}

std::optional<SteadyTime> StreamObserver::next_change(SteadyTime now) const {
    if (!phase_seen_at_) return std::nullopt;
    const auto at = [&](auto period) -> std::optional<SteadyTime> {
        const SteadyTime when = *phase_seen_at_ + period;
        // Strictly later, to match the >= in `status`: at the exact moment the change has already
        // happened.
        return when > now ? std::optional(when) : std::nullopt;
    };
    if (report_.phase == StreamPhase::connecting) return at(stream_answer_grace);
    // Mirrors the conditions in `status`; change both together, or a repaint is missed.
    if (report_.phase == StreamPhase::open && report_.failures != 0 && !report_.delivered) {
        return at(reconnected_settle);
    }
    return std::nullopt;
}

ConnectionIndicator connection_indicator(const StreamStatus& server_list, const StreamStatus& direct_messages) {
    ConnectionIndicator indicator;
    // The order decides whose reason becomes the text; the detail gathers a line from each failed
    // stream.
    for (const auto& [name, status] : {std::pair{"Server list", &server_list}, {"Direct messages", &direct_messages}}) {
        if (status->state != StreamState::unavailable) continue;
        if (indicator.state != StreamState::unavailable) {
            indicator.state = StreamState::unavailable;
            indicator.text = "Live updates unavailable: " + status->reason;
        }
        if (!indicator.detail.empty()) indicator.detail += '\n';
        indicator.detail += std::string(name) + ": " + status->detail;
    }
    if (indicator.state == StreamState::unavailable) return indicator;
    if (server_list.state == StreamState::live && direct_messages.state == StreamState::live) {
        indicator.state = StreamState::live;
        indicator.text = "●  Connected";
    }
    return indicator;
}

void ServerListFallback::start(SteadyTime now) {
    if (!started_) started_ = now;
}

bool ServerListFallback::list_received(const StreamReport& stream) const {
    return stream.ever_delivered || outcome_->succeeded.load();
}

bool ServerListFallback::due(const StreamReport& stream, SteadyTime now) const {
    if (!started_ || request_running_->load()) return false;
    const bool waited_in_vain = !list_received(stream) && now - *started_ >= first_list_wait;
    // Comparing counts lets one request answer several failures: going from 1 to 4 asks once.
    if (!waited_in_vain && stream.failures <= failures_answered_) return false;
    return !last_request_ || now - *last_request_ >= list_request_interval;
}

void ServerListFallback::requested(const StreamReport& stream, SteadyTime now) {
    last_request_ = now;
    failures_answered_ = stream.failures;
}

std::optional<SteadyTime> ServerListFallback::next_check(const StreamReport& stream, SteadyTime now) const {
    if (!started_ || request_running_->load()) return std::nullopt;
    std::optional<SteadyTime> first_wait_ends;
    if (!list_received(stream) && now < *started_ + first_list_wait) first_wait_ends = *started_ + first_list_wait;
    std::optional<SteadyTime> interval_ends;
    if (last_request_ && now < *last_request_ + list_request_interval) interval_ends = *last_request_ + list_request_interval;
    const bool needed = stream.failures > failures_answered_ || !list_received(stream);
    if (!needed) return std::nullopt;
    // The earlier time may be too soon, which only costs another check. With a start at 0 s and a
    // request at 1 s that brought nothing, this gives 3 s, where `due` still refuses, and then 11
    // s.
    return earliest_of({first_wait_ends, interval_ends});
}

}  // namespace kestrion::gui
