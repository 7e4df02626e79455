#pragma once
// The key part of a voice membership: reads the channel's member list, keeps the channel's key with
// VoiceKeyCoordinator through the signal mailbox, and answers the other members' key requests when this
// member is the distributor (the first of the list). A signal that cannot be opened or is refused
// concerns that one signal: it is acknowledged and skipped. Signals of other kinds are left for the
// mailbox's other readers, and so are key signals meant for another process of the same identity (an
// envelope for another channel's call, or for the call where this is a share; a request for another
// channel): every process of the identity reads its signals, and only the one a signal is for takes it.
//
// A call's keeper asks for the key and answers when first. A screen share without a call holds a
// membership too, and may be first; its keeper never asks (it plays and sends no voice) but answers
// when first, so that the channel's calls get their key. It keeps no keys while a call of the same
// identity runs in the channel: that call's keeper does then.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "api/http_client.hpp"
#include "audio/voice_key_coordinator.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/records/signal_records.hpp"

namespace kestrion::voice {

enum class KeeperRole { call, share };

// What a keeper does with the channel's keys this tick.
enum class KeyDuty {
    none,      // nothing: a share that is not first, or whose identity's call keeps the keys
    answer,    // the distributor: answers every listed member's request
    request,   // a call's member that is not first: asks the distributor
};

KeyDuty key_duty(KeeperRole role, bool call_keeps_keys, const std::vector<PublicKey>& members,
                 const PublicKey& self);

// Which process of the identity a key signal is for.
enum class SignalOwner {
    self,      // this keeper: taken (acknowledged), answered or not
    other,     // another process of the identity: left for it
    not_yet,   // this keeper's channel, but not its duty now (a request while not first): left, and looked at again
};

// Whom a key signal of `kind` about `signal_channel` is for, seen from a keeper of `role` in `channel`
// whose duty is `duty`: an envelope is for the call of its channel (a share never asks), a request for
// the distributor of its channel.
SignalOwner key_signal_owner(protocol::SignalKind kind, const Uuid& signal_channel, KeeperRole role,
                             const Uuid& channel, KeyDuty duty);

struct KeeperInputs {
    // The client its requests go through, which the owner's stop may cancel.
    const api::HttpClient& http;
    const SigningKey& identity;
    std::string base_url;
    Uuid server_id;
    Uuid channel_id;
    KeeperRole role;
    // True once the owner stops; a failure then is the stop's, not a signal's.
    std::function<bool()> stopping;
    // A share's: whether a call of the same identity keeps the channel's keys now, asked each tick.
    std::function<bool()> call_keeps_keys = {};
};

class VoiceKeyKeeper {
public:
    explicit VoiceKeyKeeper(KeeperInputs inputs);

    // One tick, after the membership's renewal. `members_changed` is told the new list's size as soon as
    // it is seen, before anything is sent about it. A share's tick while its identity's call keeps the
    // keys forgets all and asks nothing.
    boost::asio::awaitable<void> tick(const std::function<void(std::size_t)>& members_changed);

    // Drops the list and the key, so that the next tick starts as the first did.
    void forget();

    const std::optional<VoiceKey>& key() const noexcept { return coordinator_.key(); }
    // A call's member without the key whose requests to the first member have gone unanswered past the
    // time an exchange takes, a request asked again included.
    bool waiting_for_distributor() const;

private:
    boost::asio::awaitable<void> send_key_signal(std::string recipient, protocol::SignalKind kind, std::string json);
    boost::asio::awaitable<void> send_request(const VoiceKeyRequest& request);
    boost::asio::awaitable<SignalOwner> handle_key_signal(const protocol::Signal& signal);
    boost::asio::awaitable<void> handle_signals();
    KeyDuty duty() const;

    KeeperInputs in_;
    audio::VoiceKeyCoordinator coordinator_;
    std::vector<PublicKey> known_members_;
    bool call_keeps_keys_ = false;
    // Membership ticks since the member list last changed, counted while this keeper has no key.
    unsigned ticks_without_key_ = 0;
    // Signals seen and left for another process, while the server still lists them.
    std::set<Uuid> left_for_others_;
};

}  // namespace kestrion::voice
