/*
 * Looks after a channel's voice keys during a share, one tick at a time. Until a keeper exists, a
 * tick checks for a call of the same identity, finds the channel's server and builds the keeper;
 * later ticks go straight to it. Failures become notes, and after a cancel ticks return silently.
 */
#include "screen_share/share_key_keeper.hpp"

#include <string>

#include <fmt/format.h>

#include "api/server_endpoints.hpp"
#include "platform/worker_notes.hpp"
#include "protocol/core/error.hpp"
#include "voice/voice_call_state.hpp"

namespace kestrion::screen_share {
namespace asio = boost::asio;
namespace {

void note(const std::string& line) { platform::worker_note("[share note] " + line); }

const char* presence_words(voice::CallPresence presence) {
    switch (presence) {
        case voice::CallPresence::none: return "no call of this identity runs in the channel: the share keeps its keys";
        case voice::CallPresence::running: return "this identity's call keeps the channel's keys";
        case voice::CallPresence::unknown: break;
    }
    return "cannot tell whether this identity's call runs in the channel: the share keeps no keys";
}

}  // namespace

// The cancelled_by call needs cancel_ already made, so cancel_ must stay declared before http_ in
// the class.
ShareKeyKeeper::ShareKeyKeeper(const ServerContext& server, Uuid channel)
    : server_(server), channel_(channel), http_(server.http.cancelled_by(cancel_)),
      lock_path_(voice::call_lock_path(server.key.public_key(), channel)) {}

// Unknown counts as a call: two distributors would hand out two keys.
bool ShareKeyKeeper::call_keeps_keys() {
    // Without a lock path every check gives unknown, so no keeper is ever built.
    const auto presence = lock_path_ ? voice::call_presence(*lock_path_) : voice::CallPresence::unknown;
    // Presences none, running, running, none give two notes, at the second and fourth check.
    if (presence != last_presence_) note(presence_words(presence));
    last_presence_ = presence;
    return presence != voice::CallPresence::none;
}

// Asks server by server and stops at the first match: a channel on the second server costs three
// requests.
asio::awaitable<std::optional<Uuid>> ShareKeyKeeper::find_server() {
    for (const auto& server : co_await api::list_servers(http_, server_.key, server_.base_url)) {
        for (const auto& channel : co_await api::list_channels(http_, server_.key, server_.base_url, server.id)) {
            if (channel.id == channel_) co_return server.id;
        }
    }
    co_return std::nullopt;
}

asio::awaitable<void> ShareKeyKeeper::tick() {
    if (cancel_->cancelled()) co_return;
    try {
        if (!keeper_) {
            // Leaves keeper_ empty, so the next tick asks again and can take over once the call
            // has gone.
            if (call_keeps_keys()) co_return;
            const auto server_id = co_await find_server();
            if (!server_id) throw Error("the channel is on none of the user's servers");
            // The callbacks hold this, so the object must stay in place while the keeper lives.
            keeper_.emplace(voice::KeeperInputs{http_, server_.key, server_.base_url, *server_id, channel_,
                                                voice::KeeperRole::share, [this] { return cancel_->cancelled(); },
                                                [this] { return call_keeps_keys(); }});
        }
        co_await keeper_->tick([](std::size_t members) { note(fmt::format("channel members: {}", members)); });
    } catch (const std::exception& error) {
        // A stop makes running requests fail; that is expected, so it is not noted.
        if (cancel_->cancelled()) co_return;
        note("keeping the channel's voice keys failed: " + voice::chain_text(error));
    }
}

}  // namespace kestrion::screen_share
