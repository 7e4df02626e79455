/*
 * Finds or creates each member's playback entry, and stores volumes there only after bounding
 * them.
 */
#include "audio/voice_decoders.hpp"

#include <algorithm>
#include <cmath>

namespace kestrion::audio {
namespace {

constexpr float lowest_volume = 0.0f;
constexpr float highest_volume = 2.0f;
constexpr float neutral_volume = 1.0f;

}  // namespace

ParticipantAudio& VoiceDecoders::participant(const PublicKey& identity) {
    auto found = participants_.find(identity);
    if (found == participants_.end()) found = participants_.try_emplace(identity).first;
    return found->second;
}

void VoiceDecoders::set_volume(const PublicKey& identity, float volume) {
    // NaN is tested first because std::clamp would pass it through; 3.5 becomes 2.0.
    participant(identity).volume = std::isnan(volume) ? neutral_volume : std::clamp(volume, lowest_volume, highest_volume);
}

}  // namespace kestrion::audio
