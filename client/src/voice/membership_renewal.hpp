#pragma once
// When a failed membership tick ends the call. The ticks run beside the relay's reconnection, and a
// server that is out of reach for a few seconds fails both at once. The reconnection renews the
// membership itself, with waits long enough to outlast a short outage, so a tick that meets one is left
// to it: a call that the relay survives goes on. Any other failure of a tick ends the call.

#include <cstdint>

namespace kestrion::voice {

enum class TickFailure {
    ends_call,
    // A reconnection began after the tick did and renewed the membership since; the tick runs again
    // right after it.
    renewed_by_reconnection,
    // The server could not be reached: reconnect the relay, which renews the membership on its way.
    reconnect,
};

class MembershipRenewal {
public:
    // While the relay is being reconnected a tick comes to nothing; the reconnection's end runs the next
    // one at once.
    bool may_tick() const { return !reconnecting_; }
    void tick_began() { reconnections_at_tick_ = reconnections_; }
    void tick_succeeded() { reconnect_asked_ = false; }

    // `unreachable`: a request of the tick got no reply. Anything else (a refusal, a reply that does not
    // read, a signal that does not open) ends the call.
    TickFailure tick_failed(bool unreachable) {
        if (reconnections_ != reconnections_at_tick_) return TickFailure::renewed_by_reconnection;
        // A second tick that cannot reach the server right after the reconnection it asked for: the
        // server takes the renewal and the relay but not the tick's other requests, and another round
        // would only repeat that.
        if (!unreachable || reconnect_asked_) return TickFailure::ends_call;
        reconnect_asked_ = true;
        return TickFailure::reconnect;
    }

    void reconnection_began() {
        reconnecting_ = true;
        ++reconnections_;
    }
    void reconnection_ended() { reconnecting_ = false; }

private:
    bool reconnecting_ = false;
    std::uint64_t reconnections_ = 0;
    std::uint64_t reconnections_at_tick_ = 0;
    // A tick failure asked for a reconnection and no tick has succeeded since.
    bool reconnect_asked_ = false;
};

}  // namespace kestrion::voice
