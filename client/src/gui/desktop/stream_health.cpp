/*
 * Keeps a running report of a stream's connection attempts, changed and copied out under one mutex
 * so that a reader never sees half a change. An attempt goes from connecting to open, then to
 * waiting after a failure or to stopped; callers keep that order, as nothing here checks it. The
 * free functions build the failure reports.
 */
#include "gui/desktop/stream_health.hpp"

#include <utility>

#include "api/websocket_client.hpp"

namespace kestrion::gui {
namespace {

StreamFailure failure_of(kestrion::api::OpenFailure step) {
    switch (step) {
    case kestrion::api::OpenFailure::no_connection: return StreamFailure::no_connection;
    case kestrion::api::OpenFailure::timed_out: return StreamFailure::no_answer;
    case kestrion::api::OpenFailure::refused: return StreamFailure::refused;
    case kestrion::api::OpenFailure::upgrade_failed: return StreamFailure::not_set_up;
    }
    return StreamFailure::not_set_up;
}

}  // namespace

void StreamHealth::attempt_started() {
    const std::lock_guard lock(mutex_);
    ++report_.attempts;
    report_.phase = StreamPhase::connecting;
    // Reset for each attempt, while `ever_delivered` stays set once data has come.
    report_.delivered = false;
}

void StreamHealth::opened() {
    const std::lock_guard lock(mutex_);
    report_.phase = StreamPhase::open;
}

void StreamHealth::delivered() {
    const std::lock_guard lock(mutex_);
    report_.delivered = true;
    report_.ever_delivered = true;
}

void StreamHealth::failed(StreamFailureReport failure) {
    const std::lock_guard lock(mutex_);
    ++report_.failures;
    report_.phase = StreamPhase::waiting;
    report_.delivered = false;
    report_.last_failure = std::move(failure);
}

// Leaves the failure count alone: after 3 failures and a stop it still reads 3, with the stop's
// reason as the last failure.
void StreamHealth::stopped(StreamFailureReport reason) {
    const std::lock_guard lock(mutex_);
    report_.phase = StreamPhase::stopped;
    report_.delivered = false;
    report_.last_failure = std::move(reason);
}

StreamReport StreamHealth::report() const {
    const std::lock_guard lock(mutex_);
    return report_;
}

// `opened` outweighs the exception's type: a WebSocketOpenError with status 403 keeps its 403 only
// when `opened` is false.
StreamFailureReport attempt_failure(const std::exception& error, bool opened) {
    if (opened) return {StreamFailure::lost, 0, error.what()};
    if (const auto* open_error = dynamic_cast<const kestrion::api::WebSocketOpenError*>(&error)) {
        return {failure_of(open_error->failure), open_error->status, error.what()};
    }
    return {StreamFailure::not_set_up, 0, error.what()};
}

StreamFailureReport connection_closed() {
    return {StreamFailure::closed, 0, "WebSocket connection closed"};
}

}  // namespace kestrion::gui
