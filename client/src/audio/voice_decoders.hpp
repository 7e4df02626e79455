#pragma once
// Playback state per remote member: its own Opus decoder (decoder state follows one speaker) and the
// volume the user chose for it.

#include <map>

#include "audio/voice_codec.hpp"
#include "protocol/core/signing_key.hpp"

namespace kestrion::audio {

struct ParticipantAudio {
    VoiceDecoder decoder;
    float volume = 1.0f;  // always within 0..2
};

class VoiceDecoders {
public:
    // The member's entry, made on demand (volume 1.0). Throws the codec's Error.
    ParticipantAudio& participant(const PublicKey& identity);

    // Stores the volume clamped to 0..2; a value that is not a number counts as 1.0, so it can never
    // reach the mix.
    void set_volume(const PublicKey& identity, float volume);

private:
    std::map<PublicKey, ParticipantAudio> participants_;
};

}  // namespace kestrion::audio
