#pragma once
// Ending on the server what has already ended here: a voice membership, a screen share, a remote-control
// session. The user has been told what stopped; a request the server refuses or does not answer is
// written to the debug log and asked again (repair_jobs.cpp), one whose state is gone counts as done.

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/http_client.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"

namespace kestrion::gui {

struct ServerEnding {
    std::vector<std::string> paths;   // DELETE each, in order
    std::string what;                 // for the debug log: "leaving the voice channel {id}"
    std::string shown;                // for the status line while it is asked again: "leaving the voice channel"
    // The voice membership among `paths`: it is the identity's one membership in the channel, which
    // another process of the identity (a `publish-video`) may still use; that one leaves it then.
    std::optional<Uuid> membership_channel = std::nullopt;
};

ServerEnding leaving_voice(const Uuid& channel);
// A server joined (left again) or created (deleted again) after the user called it off.
ServerEnding undoing_server(const Uuid& server, bool joined);
// The share first, then the membership it made.
ServerEnding ending_screen_share(const Uuid& channel, bool with_membership);
ServerEnding ending_control_session(const Uuid& request);
// Every remote-control session of the server aimed at this computer ("Emergency stop all").
ServerEnding ending_control_sessions_of(const Uuid& server);

// Runs one ending on the calling job thread; gives the paths still standing (refused, or not answered),
// in order. A path answered with success or with what says its state is gone is done.
std::vector<std::string> run_ending(const kestrion::api::HttpClient& client, const SigningKey& key,
                                    const std::string& base_url, const ServerEnding& ending);

// The endings of the shutdown: all at once on a thread of their own, beside the closing of the jobs,
// each within the bound of a stopping worker's last requests. The destructor waits for them.
class ClosingEndings {
public:
    ClosingEndings(std::string base_url, SigningKey key, std::vector<ServerEnding> endings);
    ~ClosingEndings();
    ClosingEndings(const ClosingEndings&) = delete;
    ClosingEndings& operator=(const ClosingEndings&) = delete;

private:
    std::thread thread_;
};

}  // namespace kestrion::gui
