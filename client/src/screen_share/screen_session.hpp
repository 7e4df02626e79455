#pragma once
// What the broadcasting commands (desktop share and video publish) say to the server about a channel:
// its voice membership, its screen session with the settings serialised once, and its screen relay.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "api/http_client.hpp"
#include "api/websocket_client.hpp"
#include "protocol/core/bytes.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/records/voice_records.hpp"
#include "voice/membership_hold.hpp"

namespace kestrion::screen_share {

// The run's HTTP client, signing identity and server base URL.
struct ServerContext {
    const api::HttpClient& http;
    const SigningKey& key;
    std::string base_url;
};

// Each relay message carries one read of the stream: at most this many bytes.
inline constexpr std::size_t relay_message_bytes = 65536;
// The server ends a screen session that is not renewed for a minute.
inline constexpr auto screen_renewal_period = std::chrono::seconds(20);

// Signed WebSocket to the channel's screen relay.
boost::asio::awaitable<api::WebSocketConnection> connect_screen_relay(const ServerContext& server, Uuid channel);

class ScreenBroadcast {
public:
    ScreenBroadcast(const ServerContext& server, Uuid channel, const protocol::ScreenShareSettings& settings);

    // POST the voice membership; the reply is read as a VoiceSession and dropped.
    boost::asio::awaitable<void> join_voice() const;
    // POST the held StartScreenShare body; the reply is read as a ScreenShareSession and dropped.
    boost::asio::awaitable<void> start_share() const;
    // Both, in that order; the first failure ends it.
    boost::asio::awaitable<void> renew() const;
    // DELETE the screen session, bounded like every stop's last requests; a failure is ignored, the
    // stream is over either way.
    boost::asio::awaitable<void> end_share_quietly() const;
    // DELETE the voice membership, bounded and quiet as the end of the share, when this process is the
    // last of the identity that holds it (voice/membership_hold.hpp): a call of the identity there uses
    // it still otherwise (and without a hold that cannot be told). A broadcaster that joined only to
    // broadcast must not stay the channel's first member, whom the calls that join there ask for its key.
    boost::asio::awaitable<void> leave_voice_quietly(voice::MembershipHold& hold) const;

private:
    const ServerContext& server_;
    Uuid channel_;
    Bytes start_body_;
};

}  // namespace kestrion::screen_share
