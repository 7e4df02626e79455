#pragma once
// The saved place the desktop reopens, and the channel it restores when a server's channel list arrives.

#include <optional>
#include <vector>

#include "protocol/core/uuid.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::gui {

// last-location.json. Only `server` is required on reading.
struct LastLocation {
    Uuid server;
    std::optional<Uuid> channel;
    std::vector<Uuid> recent_text_channels;   // newest first
};
constexpr auto json_record(const LastLocation*) {
    return json::record("LastLocation", json::field("server", &LastLocation::server),
                        json::field("channel", &LastLocation::channel),
                        json::field("recent_text_channels", &LastLocation::recent_text_channels,
                                    json::default_constructed));
}

// Set by opening a server, taken by the first channel list of that server, which opens a channel only
// while the user is still on the Home screen the choice left them on and has not asked for a page since
// (the rail's "Servers" among them). The start's own choice leaves a screen the user went to before it.
struct RestoreTarget {
    // Who chose the server: the user, or the start (which leaves a screen the user went to meanwhile).
    enum class Opened { by_user, at_start };
    Uuid server;
    std::optional<Uuid> channel;
    friend bool operator==(const RestoreTarget&, const RestoreTarget&) = default;
};

}  // namespace kestrion::gui
