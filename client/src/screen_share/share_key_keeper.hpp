#pragma once
// A share holds a voice membership in its channel and may be its first member, whom every call there
// asks for the channel's key. While no call of the same identity runs in that channel, the share keeps
// the keys as its distributor (voice/voice_key_keeper.hpp). It learns the channel's server, which the
// signals are sealed for, from the user's server list once the share runs. A failed tick is logged and
// the share goes on: the keys are a service to the others, never a reason to stop sharing.

#include <filesystem>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "api/http_client.hpp"
#include "api/request_cancel.hpp"
#include "screen_share/screen_session.hpp"
#include "voice/call_channel_lock.hpp"
#include "voice/voice_key_keeper.hpp"

namespace kestrion::screen_share {

// As often as a call's own membership tick, so that a member who joins gets the key as soon.
inline constexpr auto share_key_period = std::chrono::seconds(2);

class ShareKeyKeeper {
public:
    ShareKeyKeeper(const ServerContext& server, Uuid channel);

    boost::asio::awaitable<void> tick();
    // Cuts short the tick's requests; the next tick does nothing.
    void stop() { cancel_->cancel(); }

private:
    bool call_keeps_keys();
    boost::asio::awaitable<std::optional<Uuid>> find_server();

    const ServerContext& server_;
    Uuid channel_;
    std::shared_ptr<api::RequestCancel> cancel_ = std::make_shared<api::RequestCancel>();
    api::HttpClient http_;
    std::optional<std::filesystem::path> lock_path_;
    // Said when it changes; no call is what the share starts from, and says nothing.
    voice::CallPresence last_presence_ = voice::CallPresence::none;
    std::optional<voice::VoiceKeyKeeper> keeper_;
};

}  // namespace kestrion::screen_share
