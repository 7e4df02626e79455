#pragma once
// Ending on the server what has already ended here: a voice membership, a screen share, a remote-control
// session. The user has been told what stopped; the server's answers are for the debug log only, and
// one that fails leaves the rest to be tried.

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
};

ServerEnding leaving_voice(const Uuid& channel);
// The share first, then the membership it made.
ServerEnding ending_screen_share(const Uuid& channel, bool with_membership);
ServerEnding ending_control_session(const Uuid& request);

// Runs one ending on the calling job thread.
void run_ending(const kestrion::api::HttpClient& client, const SigningKey& key, const std::string& base_url,
                const ServerEnding& ending);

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
