// The frame's look at the live updates, and the server-list request that stands in for the stream.
#include <algorithm>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/live_updates.hpp"

namespace kestrion::gui {
namespace {

// The list, as the CLI's `servers` asks for it; applied like any other answer of that request.
void start_server_list_request(Desktop& desktop, std::shared_ptr<ListRequestOutcome> outcome) {
    desktop.task([outcome = std::move(outcome)](const kestrion::api::HttpClient& client, const SigningKey& key,
                                                const std::string& base_url) -> ResultData {
        struct Ended {
            ListRequestOutcome& outcome;
            ~Ended() { outcome.running = false; }
        } ended{*outcome};
        ResultData::Servers servers = Desktop::server_list(client, key, base_url);
        outcome->succeeded = true;
        return servers;
    });
}

}  // namespace

void track_live_updates(Desktop& desktop) {
    LiveUpdates& live = desktop.live_updates;
    const SteadyTime now = desktop.services.clock->now();
    live.server_list.observe(live.server_list_health->report(), now);
    live.direct_messages.observe(live.direct_messages_health->report(), now);
    live.fallback.start(now);
    const StreamReport& stream = live.server_list.report();
    if (live.fallback.due(stream, now)) {
        live.fallback.requested(stream, now);
        start_server_list_request(desktop, live.fallback.outcome());
    }
    live.indicator = connection_indicator(live.server_list.status(now), live.direct_messages.status(now));
    if (const auto next = earliest_of({live.server_list.next_change(now), live.direct_messages.next_change(now),
                                       live.fallback.next_check(stream, now)})) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
        desktop.services.gui->request_repaint_after(std::max(wait, std::chrono::milliseconds(1)));
    }
}

}  // namespace kestrion::gui
