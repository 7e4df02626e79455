// The frame's look at the live updates, and the server-list request that stands in for the stream (the
// user's list, as the CLI's `servers` asks for it, through the same refresh as every other request of it).
#include <algorithm>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/live_updates.hpp"

namespace kestrion::gui {

void track_live_updates(Desktop& desktop) {
    LiveUpdates& live = desktop.live_updates;
    const SteadyTime now = desktop.services.clock->now();
    live.server_list.observe(live.server_list_health->report(), now);
    live.direct_messages.observe(live.direct_messages_health->report(), now);
    live.fallback.start(now);
    const StreamReport& stream = live.server_list.report();
    if (live.fallback.due(stream, now)) {
        live.fallback.requested(stream, now);
        desktop.refresh_servers();
    }
    live.indicator = connection_indicator(live.server_list.status(now), live.direct_messages.status(now));
    if (const auto next = earliest_of({live.server_list.next_change(now), live.direct_messages.next_change(now),
                                       live.fallback.next_check(stream, now)})) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
        desktop.services.gui->request_repaint_after(std::max(wait, std::chrono::milliseconds(1)));
    }
}

}  // namespace kestrion::gui
