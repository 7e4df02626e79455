// The membership tick. Server requests happen here only, never per audio frame. A voice-key signal
// that cannot be opened or is refused concerns that one signal: it is acknowledged and skipped, so a
// foreign or damaged signal can end neither this call nor a later one.

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "api/public_key.hpp"
#include "api/remote_access_endpoints.hpp"
#include "api/signal_payload.hpp"
#include "api/voice_endpoints.hpp"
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

constexpr std::size_t epoch_prefix_bytes = 8;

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
        if (bytes.size() != PublicKey{}.size()) throw Error("invalid participant identity length");
        PublicKey identity;
        std::copy(bytes.begin(), bytes.end(), identity.begin());
        identities.push_back(identity);
    }
    return identities;
}

std::uint64_t minimum_epoch(const std::vector<PublicKey>& members) {
    Bytes joined;
    for (const PublicKey& member : members) joined.insert(joined.end(), member.begin(), member.end());
    const auto digest = blake3_hash(joined);
    std::uint64_t epoch = 0;
    for (std::size_t index = 0; index < epoch_prefix_bytes; ++index) epoch = (epoch << 8) | digest[index];
    return epoch;
}

asio::awaitable<void> send_key_signal(VoiceCall& call, std::string recipient, SignalKind kind, std::string json) {
    const VoiceCallInputs& in = call.inputs;
    std::string sealed = api::encrypt_signal(recipient, in.server_id, kind, as_bytes(json));
    protocol::SendSignal body{std::move(recipient), kind, std::move(sealed)};
    co_await api::send_signal(call.http, in.identity, in.base_url, in.server_id, std::move(body));
}

asio::awaitable<void> send_request(VoiceCall& call, const VoiceKeyRequest& request) {
    const auto& members = call.coordinator->members();
    if (members.empty()) co_return;
    co_await send_key_signal(call, base64url_encode(members.front()), SignalKind::voice_key_request,
                             json::to_compact_json(request));
}

bool is_voice_key_kind(const std::string& kind) {
    return kind == protocol::signal_kind_word(SignalKind::voice_key_request) ||
           kind == protocol::signal_kind_word(SignalKind::voice_key_envelope);
}

// Opens and handles one voice-key signal; false when it is not for this worker to take.
asio::awaitable<bool> handle_key_signal(VoiceCall& call, const protocol::Signal& signal) {
    const VoiceCallInputs& in = call.inputs;
    auto& coordinator = *call.coordinator;
    if (signal.kind == protocol::signal_kind_word(SignalKind::voice_key_envelope)) {
        coordinator.open_envelope(json::from_json_text<VoiceKeyEnvelope>(signal.payload));
        co_return true;
    }
    const auto& members = coordinator.members();
    if (members.empty() || members.front() != in.identity.public_key()) co_return false;
    const auto request = json::from_json_text<VoiceKeyRequest>(signal.payload);
    const PublicKey requester = api::parse_public_key(signal.sender_key);
    const VoiceKeyEnvelope envelope = coordinator.seal_request(in.identity, requester, request);
    co_await send_key_signal(call, signal.sender_key, SignalKind::voice_key_envelope,
                             json::to_compact_json(envelope));
    co_return true;
}

asio::awaitable<void> handle_signals(VoiceCall& call) {
    const VoiceCallInputs& in = call.inputs;
    auto signals = co_await api::list_signals(call.http, in.identity, in.base_url, in.server_id, api::Listing::plain);
    for (auto& sealed : signals) {
        const bool key_kind = is_voice_key_kind(sealed.kind);
        bool handled = key_kind;
        try {
            const protocol::Signal signal = api::decrypt_signal(in.identity, sealed);
            if (!key_kind) continue;  // left for the mailbox's other readers
            handled = co_await handle_key_signal(call, signal);
        } catch (const std::exception& error) {
            if (call.stop_requested()) throw;  // the stop cut the envelope's send short, not the signal
            progress(fmt::format("[voice] skipped signal {} ({}): {}", sealed.id.to_string(), sealed.kind,
                                 chain_text(error)));
        }
        if (handled) co_await api::ack_signal(call.http, in.identity, in.base_url, sealed.id);
    }
}

}  // namespace

std::string chain_text(const std::exception& error) {
    return fmt::format("{}", fmt::join(error_chain(error), ": "));
}

asio::awaitable<void> membership_tick(VoiceCall& call) {
    const VoiceCallInputs& in = call.inputs;
    const Uuid channel = in.channel_id;
    co_await api::join_voice(call.http, in.identity, in.base_url, channel);
    auto participants = co_await api::voice_participants(call.http, in.identity, in.base_url, channel);
    const std::vector<PublicKey> members = member_identities(std::move(participants));
    auto& coordinator = *call.coordinator;
    if (members != call.known_members) {
        progress(fmt::format("[voice] participant set changed: {} active", members.size()));
        call.known_members = members;
        call.media.reset();
        report_stage(call, audio::VoiceCallStage::connecting);
        if (const auto request = coordinator.update_members(in.identity, members, minimum_epoch(members))) {
            co_await send_request(call, *request);
        }
    } else if (const auto request = coordinator.retry_request(in.identity)) {
        co_await send_request(call, *request);
    }
    co_await handle_signals(call);
    if (!call.media && coordinator.key()) {
        call.media = std::make_unique<audio::VoiceMediaSession>(in.identity.public_key(), *coordinator.key());
        progress("[voice] end-to-end media key ready");
        report_stage(call, audio::VoiceCallStage::connected);
    }
}

}  // namespace kestrion::voice
