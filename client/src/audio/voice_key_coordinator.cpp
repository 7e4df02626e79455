/*
 * Keeps one member's view of the voice key in step with the member list. update_members starts
 * each round by dropping the old key and request, then either generates a key or returns a request
 * for the caller to send. The distributor answers requests through seal_request; the others finish
 * with open_envelope, and retry_request covers answers that never come. Until the first non-empty
 * list arrives, this member is neither distributor nor listed.
 */
#include "audio/voice_key_coordinator.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "protocol/core/error.hpp"

namespace kestrion::audio {

VoiceKeyCoordinator::VoiceKeyCoordinator(const Uuid& channel_id, const PublicKey& identity)
    : channel_id_(channel_id), identity_(identity) {}

bool VoiceKeyCoordinator::is_distributor() const { return !members_.empty() && members_.front() == identity_; }

bool VoiceKeyCoordinator::is_listed(const PublicKey& identity) const {
    return std::find(members_.begin(), members_.end(), identity) != members_.end();
}

VoiceKeyRequest VoiceKeyCoordinator::make_request(const SigningKey& identity) {
    auto [request, pending] = request_key(identity, channel_id_, epoch_);
    // Replaces any earlier pending request, so at most one is outstanding, and its age starts
    // again from zero.
    pending_.emplace(std::move(pending));
    pending_age_ = 0;
    return request;
}

std::optional<VoiceKeyRequest> VoiceKeyCoordinator::update_members(const SigningKey& identity,
                                                                   std::vector<PublicKey> members,
                                                                   std::uint64_t smallest_epoch) {
    // Order counts: the same members in another order are a change, since the first one
    // distributes the key.
    if (members == members_) return std::nullopt;
    members_ = std::move(members);
    key_.reset();
    pending_.reset();
    const std::uint64_t next = epoch_ == std::numeric_limits<std::uint64_t>::max() ? epoch_ : epoch_ + 1;
    // From epoch 4, a `smallest_epoch` of 9 gives 9, and one of 3 gives 5.
    epoch_ = std::max(next, smallest_epoch);

    if (is_distributor()) {
        key_ = VoiceKey::generate();
        return std::nullopt;
    }
    if (is_listed(identity_)) return make_request(identity);
    return std::nullopt;
}

VoiceKeyEnvelope VoiceKeyCoordinator::seal_request(const SigningKey& identity, const PublicKey& requester,
                                                   const VoiceKeyRequest& request) const {
    if (!is_distributor()) throw Error("only the elected voice-key distributor may answer");
    if (!is_listed(requester)) throw Error("requester is not in voice");
    if (!key_) throw Error("voice key unavailable");
    // Sealed under the request's own epoch: see the header on why a listed member's epoch may differ.
    auto envelope = seal_key(identity, requester, channel_id_, request.epoch, request, *key_);
    if (!envelope) throw Error(fmt::format("cannot seal voice key: {}", voice_crypto_error_name(envelope.error())));
    return std::move(*envelope);
}

void VoiceKeyCoordinator::open_envelope(const VoiceKeyEnvelope& envelope) {
    if (members_.empty()) throw Error("voice distributor unavailable");
    const PublicKey& distributor = members_.front();
    if (!pending_) throw Error("no voice-key request is pending");
    // Taken out before opening, so a failed envelope uses the request up and the next
    // retry_request asks again at once.
    PendingVoiceKeyRequest pending = std::move(*pending_);
    pending_.reset();

    auto opened = open_key(std::move(pending), distributor, envelope);
    if (!opened) throw Error(fmt::format("cannot open voice key: {}", voice_crypto_error_name(opened.error())));
    // Must come before the assignment, so that a key for another epoch never replaces the one
    // held.
    if (opened->epoch != epoch_) throw Error("stale voice-key epoch");
    key_ = std::move(opened->key);
}

std::optional<VoiceKeyRequest> VoiceKeyCoordinator::retry_request(const SigningKey& identity) {
    if (key_ || is_distributor() || !is_listed(identity_)) return std::nullopt;
    // With a limit of 4, three calls after a request return nothing and the fourth replaces it.
    // The age advances only while a request is pending.
    if (pending_ && ++pending_age_ < unanswered_request_ticks) return std::nullopt;
    return make_request(identity);
}

}  // namespace kestrion::audio
