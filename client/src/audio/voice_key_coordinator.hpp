#pragma once
// Decides, for this member of one voice channel, who holds the channel's VoiceKey for which epoch and
// whether this member must ask for it. Every member runs one and they agree without talking about it:
// all see the same ordered member list, its first member (the distributor) makes a fresh key whenever
// the list changes, and every other listed member asks the distributor for that key.
//
// Two rules make every listed member end up with the current key within a few membership ticks, where
// a stricter reading could leave one without it for good:
// - Epochs are counted locally, so a member that joined later (or saw a list the others did not) can
//   hold another epoch than the distributor. The epoch only binds an envelope to its request, so the
//   distributor answers a listed member's request under the request's own epoch instead of refusing it.
// - A request can go unanswered (the distributor had not listed the requester yet, the signal was lost,
//   or an envelope for an older request used it up). retry_request, called once per membership tick,
//   asks again: at once when no request is pending, and after `unanswered_request_ticks` ticks otherwise.
//
// Failures are Errors with fixed messages; none changes more state than the comments say. Each concerns
// one signal from another member, so the call drops that signal and goes on: none may end a call.

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/voice_crypto/voice_key.hpp"
#include "protocol/voice_crypto/voice_key_exchange.hpp"

namespace kestrion::audio {

class VoiceKeyCoordinator {
public:
    static constexpr unsigned unanswered_request_ticks = 4;

    VoiceKeyCoordinator(const Uuid& channel_id, const PublicKey& identity);

    // A new member list (ordered; its first member distributes the key). An unchanged list changes
    // nothing. Otherwise the key and any pending request are dropped, the epoch becomes the larger of
    // epoch + 1 (saturating) and `smallest_epoch`, and then: the distributor makes a fresh key; another
    // listed member returns the request to send to the distributor; an unlisted member holds nothing.
    std::optional<VoiceKeyRequest> update_members(const SigningKey& identity, std::vector<PublicKey> members,
                                                  std::uint64_t smallest_epoch);

    // The distributor's answer to a request carried by a signal from `requester`. Throws "only the
    // elected voice-key distributor may answer", "requester is not in voice", "voice key unavailable" or
    // "cannot seal voice key: <variant>"; the state never changes.
    VoiceKeyEnvelope seal_request(const SigningKey& identity, const PublicKey& requester,
                                  const VoiceKeyRequest& request) const;

    // Takes the distributor's envelope. Throws "voice distributor unavailable", "no voice-key request is
    // pending", "cannot open voice key: <variant>" (the pending request is used up) or "stale voice-key
    // epoch" (likewise; the key held before stays).
    void open_envelope(const VoiceKeyEnvelope& envelope);

    // Once per membership tick: a fresh request to send to the distributor when this listed member holds
    // no key and its request is missing or has gone unanswered for `unanswered_request_ticks` calls.
    std::optional<VoiceKeyRequest> retry_request(const SigningKey& identity);

    const std::optional<VoiceKey>& key() const noexcept { return key_; }
    std::uint64_t epoch() const noexcept { return epoch_; }
    const std::vector<PublicKey>& members() const noexcept { return members_; }
    bool has_pending_request() const noexcept { return pending_.has_value(); }

private:
    bool is_distributor() const;
    bool is_listed(const PublicKey& identity) const;
    VoiceKeyRequest make_request(const SigningKey& identity);

    Uuid channel_id_;
    PublicKey identity_;
    std::vector<PublicKey> members_;
    std::uint64_t epoch_ = 0;
    std::optional<VoiceKey> key_;
    std::optional<PendingVoiceKeyRequest> pending_;
    unsigned pending_age_ = 0;
};

}  // namespace kestrion::audio
