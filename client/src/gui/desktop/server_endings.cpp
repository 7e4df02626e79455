/*
 * Builds lists of server paths to DELETE and carries them out in two ways. While the desktop runs,
 * run_ending works through one ending and hands back the paths that still stand, for the caller to
 * ask again. At shutdown ClosingEndings runs its endings together on one thread and drops that
 * list. Both go through delete_each, which logs each failed request and goes on to the next path.
 */
#include "gui/desktop/server_endings.hpp"

#include <chrono>
#include <exception>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "api/endpoint_paths.hpp"
#include "api/final_requests.hpp"
#include "api/request.hpp"
#include "api/status_error.hpp"
#include "gui/desktop/desktop.hpp"
#include "gui/desktop/failure_report.hpp"
#include "gui/desktop/worker_log.hpp"
#include "voice/membership_hold.hpp"

namespace kestrion::gui {
namespace {

namespace asio = boost::asio;
namespace paths = kestrion::api::paths;

// A failure that refusal_log_entry has an entry for goes to log_refusal alone; the return keeps it
// from also getting a plain debug line.
void note_failure(const ServerEnding& ending, const std::exception& error) {
    const auto now = std::chrono::system_clock::now();
    const auto directory = worker_log_dir();
    if (refusal_log_entry(error, now)) {
        log_refusal(error, directory, now);
        return;
    }
    if (!directory) return;
    try {
        append_to_debug_log(*directory, debug_log_line(now, ending.what + " failed: " + error.what()));
    } catch (const std::exception&) {
        // A log that cannot be written loses the line; what it was about has ended here all the same.
    }
}

// What a server answers for a state that is not (or no longer) the user's to end: nothing is left.
constexpr unsigned forbidden_status = 403;
constexpr unsigned not_found_status = 404;
constexpr unsigned gone_status = 410;

// A 403, 404 or 410 takes the path off the list of what stands; another status, such as 500,
// leaves it on.
bool state_gone(const kestrion::api::StatusError& refusal) {
    const unsigned status = refusal.status();
    return status == forbidden_status || status == not_found_status || status == gone_status;
}

// Only the membership's own path is held back. A screen share in the same ending is still deleted
// while another process uses the membership.
bool used_by_another_process(const SigningKey& key, const ServerEnding& ending, const std::string& path) {
    return ending.membership_channel && path == paths::voice(*ending.membership_channel) &&
           voice::membership_in_use(key.public_key(), *ending.membership_channel);
}

// Sends one request at a time, and a failure does not stop the ones after it. The parameters are
// references, so the caller must keep them alive until the coroutine has finished.
asio::awaitable<std::vector<std::string>> delete_each(const kestrion::api::HttpClient& client, const SigningKey& key,
                                                      const std::string& base_url, const ServerEnding& ending) {
    std::vector<std::string> standing;
    for (const std::string& path : ending.paths) {
        // A skipped path is not added to the standing ones, so nobody is told to ask for it again.
        if (used_by_another_process(key, ending, path)) continue;
        try {
            co_await kestrion::api::request_empty(client, key, kestrion::api::Method::delete_, base_url, path);
        } catch (const kestrion::api::StatusError& refusal) {
            // Logged even when the state turns out to be gone; only the returned list tells the
            // two cases apart.
            note_failure(ending, refusal);
            if (!state_gone(refusal)) standing.push_back(path);
        } catch (const std::exception& error) {
            // There is no status to judge by here, so the path counts as standing.
            note_failure(ending, error);
            standing.push_back(path);
        }
    }
    co_return standing;
}

// At the close nothing is asked again: what still stands is in the debug log.
asio::awaitable<void> last_try(const kestrion::api::HttpClient& client, const SigningKey& key,
                               const std::string& base_url, const ServerEnding& ending) {
    (void)co_await delete_each(client, key, base_url, ending);
}

// Key, base URL and ending are taken by value because the coroutine is spawned and runs after the
// call that made it has returned; its frame keeps them alive for the references last_try holds.
asio::awaitable<void> closing_ending(std::shared_ptr<const SigningKey> key, std::string base_url,
                                     ServerEnding ending) {
    const kestrion::api::HttpClient client;
    try {
        co_await kestrion::api::run_final_requests(client, [&](const kestrion::api::HttpClient& bounded) {
            return last_try(bounded, *key, base_url, ending);
        });
    } catch (const std::exception& error) {
        // The coroutine is spawned detached, which drops its outcome, so a failure has to be
        // logged here or it would leave no trace.
        note_failure(ending, error);
    }
}

}  // namespace

// The last member marks the path as a membership, so delete_each passes over it while another
// process still uses the channel.
ServerEnding leaving_voice(const Uuid& channel) {
    return {{paths::voice(channel)}, "leaving the voice channel " + channel.to_string(), "leaving the voice channel",
            channel};
}

// Both cases DELETE the same path; joined changes only the words that are logged and shown.
ServerEnding undoing_server(const Uuid& server, bool joined) {
    if (joined) return {{paths::server(server)}, "leaving the server " + server.to_string() + " joined after Cancel",
                        "leaving the server you called off"};
    return {{paths::server(server)}, "deleting the server " + server.to_string() + " created after Cancel",
            "deleting the server you called off"};
}

ServerEnding ending_screen_share(const Uuid& channel, bool with_membership) {
    ServerEnding ending{{paths::screen(channel)}, "ending the screen share in " + channel.to_string(),
                        "ending your screen share"};
    if (with_membership) {
        // The path and membership_channel must be set together: without the second, the check for
        // another process would never match this path.
        ending.paths.push_back(paths::voice(channel));
        ending.membership_channel = channel;
    }
    return ending;
}

ServerEnding ending_control_session(const Uuid& request) {
    return {{paths::remote_access(request)}, "ending the remote control session " + request.to_string(),
            "ending the remote control session"};
}

ServerEnding ending_control_sessions_of(const Uuid& server) {
    return {{paths::server_remote_access(server)}, "ending every remote control session of " + server.to_string(),
            "ending remote control"};
}

std::vector<std::string> run_ending(const kestrion::api::HttpClient& client, const SigningKey& key,
                                    const std::string& base_url, const ServerEnding& ending) {
    std::vector<std::string> standing;
    // The lambda fills the list by reference, so the return below relies on the coroutine having
    // finished when run_on_own_runtime comes back.
    Desktop::run_on_own_runtime([&]() -> asio::awaitable<void> {
        standing = co_await delete_each(client, key, base_url, ending);
    });
    return standing;
}

ClosingEndings::ClosingEndings(std::string base_url, SigningKey key, std::vector<ServerEnding> endings) {
    // With nothing to end no thread is started, and the destructor finds nothing to join.
    if (endings.empty()) return;
    // The thread owns all it uses, and the endings share one key through the pointer instead of
    // each copying it.
    thread_ = std::thread([base_url = std::move(base_url), key = std::make_shared<const SigningKey>(std::move(key)),
                           endings = std::move(endings)] {
        asio::io_context runtime(1);
        // Nothing runs until runtime.run(). From then on the endings take turns on this one
        // thread, so one that waits for its server does not hold up the others.
        for (const ServerEnding& ending : endings) {
            asio::co_spawn(runtime, closing_ending(key, base_url, ending), asio::detached);
        }
        // Returns once every spawned ending has finished, which lets the thread end and the
        // destructor's join return.
        runtime.run();
    });
}

ClosingEndings::~ClosingEndings() {
    // Destroying a std::thread that is still joinable would terminate the process.
    if (thread_.joinable()) thread_.join();
}

}  // namespace kestrion::gui
