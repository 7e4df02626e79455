/*
 * Turns a channel's member list into a role for this process and moves the channel key between
 * members as sealed mailbox signals. A tick fetches the list, sorts it and, when it differs from
 * the last one, hands it to the coordinator with a minimum epoch; an unchanged list lets a call
 * retry its request. The mailbox is read last, so that whom a signal belongs to is judged against
 * the list just stored. That judgement lies in free functions without state, while the keeper
 * holds the coordinator, the last list and the ids it left for others.
 */
#include "voice/voice_key_keeper.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "api/public_key.hpp"
#include "api/remote_access_endpoints.hpp"
#include "api/signal_payload.hpp"
#include "api/voice_endpoints.hpp"
#include "platform/worker_notes.hpp"
#include "protocol/core/base64.hpp"
#include "protocol/core/blake3.hpp"
#include "protocol/core/error.hpp"
#include "protocol/json/record.hpp"
#include "protocol/voice_crypto/voice_key_json.hpp"
#include "voice/voice_call_state.hpp"

namespace kestrion::voice {
namespace {

namespace asio = boost::asio;
using protocol::SignalKind;

// The width of the 64-bit epoch: with more bytes, the shift in minimum_epoch would push the
// leading ones out.
constexpr std::size_t epoch_prefix_bytes = 8;

// The order of the result matters twice: its first entry is the distributor, and the epoch is
// hashed over the sequence. Equal join times are therefore settled by the key's text, so that the
// order doesn't depend on how the server listed them. One bad identity fails the whole list.
std::vector<PublicKey> member_identities(std::vector<protocol::VoiceParticipant> participants) {
    std::stable_sort(participants.begin(), participants.end(), [](const auto& left, const auto& right) {
        if (left.joined_at != right.joined_at) return left.joined_at < right.joined_at;
        return left.public_key < right.public_key;
    });
    std::vector<PublicKey> identities;
    for (const auto& participant : participants) {
        Bytes bytes;
        try {
            bytes = base64url_decode(participant.public_key);
        } catch (...) {
            throw_with_context("invalid participant identity");
        }
        // The copy below writes into a fixed-size array, so a longer key would run past its end
        // and a shorter one would leave bytes unset.
        if (bytes.size() != PublicKey{}.size()) throw Error("invalid participant identity length");
        PublicKey identity;
        std::copy(bytes.begin(), bytes.end(), identity.begin());
        identities.push_back(identity);
    }
    return identities;
}

// Hashes the keys in list order and reads the digest's first eight bytes with the highest first:
// 00 00 00 00 00 00 01 02 gives 258. The same members in another order give another digest.
std::uint64_t minimum_epoch(const std::vector<PublicKey>& members) {
    Bytes joined;
    for (const PublicKey& member : members) joined.insert(joined.end(), member.begin(), member.end());
    const auto digest = blake3_hash(joined);
    std::uint64_t epoch = 0;
    for (std::size_t index = 0; index < epoch_prefix_bytes; ++index) epoch = (epoch << 8) | digest[index];
    return epoch;
}

bool is_voice_key_kind(const std::string& kind) {
    return kind == protocol::signal_kind_word(SignalKind::voice_key_request) ||
           kind == protocol::signal_kind_word(SignalKind::voice_key_envelope);
}

}  // namespace

// With members A, B, a call or a share at A answers, a call at B requests, and a share at B does
// nothing. A call that isn't listed, or sees an empty list, has no duty either.
KeyDuty key_duty(KeeperRole role, bool call_keeps_keys, const std::vector<PublicKey>& members,
                 const PublicKey& self) {
    if (role == KeeperRole::share && call_keeps_keys) return KeyDuty::none;
    if (!members.empty() && members.front() == self) return KeyDuty::answer;
    if (role == KeeperRole::share) return KeyDuty::none;
    return std::find(members.begin(), members.end(), self) != members.end() ? KeyDuty::request : KeyDuty::none;
}

SignalOwner key_signal_owner(SignalKind kind, const Uuid& signal_channel, KeeperRole role, const Uuid& channel,
                             KeyDuty duty) {
    // The channel is compared first because duty speaks for this keeper's channel alone. An
    // envelope's owner doesn't depend on duty, so a call that has become first since asking still
    // takes the reply.
    if (signal_channel != channel) return SignalOwner::other;
    if (kind == SignalKind::voice_key_envelope) return role == KeeperRole::call ? SignalOwner::self : SignalOwner::other;
    return duty == KeyDuty::answer ? SignalOwner::self : SignalOwner::not_yet;
}

// The coordinator is built from in_, not from the moved-from parameter; this needs in_ to stay
// declared before coordinator_.
VoiceKeyKeeper::VoiceKeyKeeper(KeeperInputs inputs)
    : in_(std::move(inputs)), coordinator_(in_.channel_id, in_.identity.public_key()) {}

// The ids left for other processes are kept, so those signals aren't opened and noted again
// afterwards.
void VoiceKeyKeeper::forget() {
    coordinator_ = audio::VoiceKeyCoordinator(in_.channel_id, in_.identity.public_key());
    known_members_.clear();
    ticks_without_key_ = 0;
}

bool VoiceKeyKeeper::waiting_for_distributor() const {
    return in_.role == KeeperRole::call && !key() && duty() == KeyDuty::request &&
           ticks_without_key_ > audio::VoiceKeyCoordinator::unanswered_request_ticks;
}

KeyDuty VoiceKeyKeeper::duty() const {
    return key_duty(in_.role, call_keeps_keys_, coordinator_.members(), in_.identity.public_key());
}

asio::awaitable<void> VoiceKeyKeeper::send_key_signal(std::string recipient, SignalKind kind, std::string json) {
    // Sealing comes before the next line moves the recipient away.
    std::string sealed = api::encrypt_signal(recipient, in_.server_id, kind, as_bytes(json));
    protocol::SendSignal body{std::move(recipient), kind, std::move(sealed)};
    co_await api::send_signal(in_.http, in_.identity, in_.base_url, in_.server_id, std::move(body));
}

asio::awaitable<void> VoiceKeyKeeper::send_request(const VoiceKeyRequest& request) {
    // A share plays no voice: it never asks for the key.
    if (in_.role == KeeperRole::share) co_return;
    const auto& members = coordinator_.members();
    if (members.empty()) co_return;
    co_await send_key_signal(base64url_encode(members.front()), SignalKind::voice_key_request,
                             json::to_compact_json(request));
}

// Signals are addressed to an identity, and every process of it reads them: what a signal says of its
// addressee decides which process it is for. An envelope is for the call of its channel, the one
// process of the identity that asks there (a share never asks); a request is for the keeper of its
// channel. One for another is left for that one, which takes it, or the server's expiry does.
asio::awaitable<SignalOwner> VoiceKeyKeeper::handle_key_signal(const protocol::Signal& signal) {
    if (signal.kind == protocol::signal_kind_word(SignalKind::voice_key_envelope)) {
        const auto envelope = json::from_json_text<VoiceKeyEnvelope>(signal.payload);
        const SignalOwner owner =
            key_signal_owner(SignalKind::voice_key_envelope, envelope.channel_id, in_.role, in_.channel_id, duty());
        if (owner == SignalOwner::self) coordinator_.open_envelope(envelope);
        co_return owner;
    }
    const auto request = json::from_json_text<VoiceKeyRequest>(signal.payload);
    const SignalOwner owner =
        key_signal_owner(SignalKind::voice_key_request, request.channel_id, in_.role, in_.channel_id, duty());
    // Leaves before anything is sealed, so a request that isn't this keeper's to answer gets no
    // envelope from here.
    if (owner != SignalOwner::self) co_return owner;
    const PublicKey requester = api::parse_public_key(signal.sender_key);
    const VoiceKeyEnvelope envelope = coordinator_.seal_request(in_.identity, requester, request);
    co_await send_key_signal(signal.sender_key, SignalKind::voice_key_envelope, json::to_compact_json(envelope));
    co_return SignalOwner::self;
}

// A signal left for another process is listed again at every tick until that process takes it: it is
// opened and noted once.
asio::awaitable<void> VoiceKeyKeeper::handle_signals() {
    auto signals = co_await api::list_signals(in_.http, in_.identity, in_.base_url, in_.server_id, api::Listing::plain);
    // Rebuilt on each pass, so ids the server no longer lists drop out.
    std::set<Uuid> still_left;
    for (auto& sealed : signals) {
        // Skipping unopened is sound because that verdict rests on the signal's content and on
        // this keeper's role and channel, none of which change.
        if (left_for_others_.contains(sealed.id)) {
            still_left.insert(sealed.id);
            continue;
        }
        if (!is_voice_key_kind(sealed.kind)) continue;  // left for the mailbox's other readers
        // One that does not open, or is refused, is for no process of the identity: it is taken.
        SignalOwner owner = SignalOwner::self;
        try {
            const protocol::Signal signal = api::decrypt_signal(in_.identity, sealed);
            owner = co_await handle_key_signal(signal);
        } catch (const std::exception& error) {
            // Rethrowing also skips the acknowledgement below, so the request stays in the
            // mailbox.
            if (in_.stopping()) throw;  // the stop cut the envelope's send short, not the signal
            platform::worker_note(fmt::format("[voice keys note] skipped signal {} ({}): {}", sealed.id.to_string(),
                                              sealed.kind, chain_text(error)));
        }
        // A not_yet signal matches neither branch: it is neither acknowledged nor remembered, so
        // the next tick opens it again and answers if this keeper is first by then.
        if (owner == SignalOwner::self) {
            co_await api::ack_signal(in_.http, in_.identity, in_.base_url, sealed.id);
        } else if (owner == SignalOwner::other) {
            platform::worker_note(fmt::format("[voice keys note] left signal {} ({}) for another process of this "
                                              "identity", sealed.id.to_string(), sealed.kind));
            still_left.insert(sealed.id);
        }
    }
    left_for_others_ = std::move(still_left);
}

asio::awaitable<void> VoiceKeyKeeper::tick(const std::function<void(std::size_t)>& members_changed) {
    call_keeps_keys_ = in_.call_keeps_keys && in_.call_keeps_keys();
    if (call_keeps_keys_) {
        forget();
        co_return;
    }
    auto participants = co_await api::voice_participants(in_.http, in_.identity, in_.base_url, in_.channel_id);
    const std::vector<PublicKey> members = member_identities(std::move(participants));
    // The comparison includes order, so a change of distributor counts even when the members are
    // the same.
    if (members != known_members_) {
        // Stored before anything is sent: if the send below throws, the next tick with the same
        // list goes to the retry branch.
        known_members_ = members;
        ticks_without_key_ = 0;
        members_changed(members.size());
        if (const auto request = coordinator_.update_members(in_.identity, members, minimum_epoch(members))) {
            co_await send_request(*request);
        }
    } else if (in_.role == KeeperRole::call) {
        // The tick that brings a new list sets the count to 0; the next one without a key makes it
        // 1.
        if (!key()) ++ticks_without_key_;
        if (const auto request = coordinator_.retry_request(in_.identity)) co_await send_request(*request);
    }
    co_await handle_signals();
}

}  // namespace kestrion::voice
