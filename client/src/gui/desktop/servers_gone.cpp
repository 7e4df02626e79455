// A server that leaves the user's list (deleted, left, the user removed, or a server that lost its
// state) takes with it what the desktop still ran for it: its call, its share and its remote-control
// sessions end, and the windows that show it close, with a word on the status line.

#include <algorithm>

#include "gui/desktop/desktop.hpp"

namespace kestrion::gui {

void Desktop::leave_servers_gone(const std::vector<protocol::ServerSummary>& listed) {
    std::optional<Uuid> left;   // the first gone server that something here belonged to
    const auto gone = [&](const std::optional<Uuid>& server) {
        const bool is_gone = server && std::none_of(listed.begin(), listed.end(), [&](const protocol::ServerSummary& entry) {
                                 return entry.id == *server;
                             });
        if (is_gone && !left) left = server;
        return is_gone;
    };
    const bool call_gone = own_call && gone(own_call->server);
    const bool share_gone = screen_share_worker && gone(screen_share_server);
    const bool voice_window_gone = voice_window_open && gone(voice_server);
    const bool screen_window_gone = screen_window_open && gone(screen_server);
    const bool control_window_gone = control_window_open && gone(selected_server);
    std::vector<Uuid> sessions_gone;
    if (control_host && gone(control_host->server)) sessions_gone.push_back(control_host->request);
    if (control_sender && gone(control_sender->server)) sessions_gone.push_back(control_sender->request);
    if (direct_video && gone(direct_video->server)) sessions_gone.push_back(direct_video->request);
    if (!left) return;

    const auto entry = std::find_if(servers.begin(), servers.end(),
                                    [&](const protocol::ServerSummary& server) { return server.id == *left; });
    const std::string why = (entry != servers.end() ? entry->name : std::string("A server")) +
                            " is no longer in your server list";
    for (const Uuid& request : sessions_gone) end_control_session(request, "Remote control stopped: " + why);
    // A share in the call's channel ends with the call.
    if (share_gone && screen_share_worker) end_screen_share("Screen sharing stopped: " + why);
    if (call_gone) end_own_call("Voice stopped: " + why);
    if (voice_window_gone) voice_window_open = false;
    if (screen_window_gone) screen_window_open = false;
    if (control_window_gone) control_window_open = false;
    if (!call_gone) status = why;
}

}  // namespace kestrion::gui
