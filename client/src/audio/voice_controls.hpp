#pragma once
// The voice control file: the desktop application's only channel to a running voice-call worker. The
// worker re-reads it whole on every microphone tick, so reading never fails: a missing or damaged file
// reads as the defaults, and a line that does not follow the rules is skipped.
//
//     0 0 1                                              muted, deafened, transmit (0 or 1)
//     <43-character base64url identity> <volume>         one line per participant volume
//     sound <trigger> <kind>                             soundboard press counter and sound kind

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/core/signing_key.hpp"

namespace kestrion::audio {

struct SoundTrigger {
    std::uint64_t trigger = 0;
    std::uint8_t kind = 0;

    friend bool operator==(const SoundTrigger&, const SoundTrigger&) = default;
};

struct VoiceControls {
    bool muted = false;
    bool deafened = false;
    bool transmit = true;
    std::vector<std::pair<PublicKey, float>> volumes;  // in file order; a later entry for one member wins
    std::optional<SoundTrigger> sound;
};

// The file at `path`; the defaults without a path, or when the file is missing, unreadable or not UTF-8.
VoiceControls read_voice_controls(const std::optional<std::filesystem::path>& path);

// The same rules applied to the file's text; text that is not UTF-8 reads as the defaults.
VoiceControls parse_voice_controls(std::string_view text);

}  // namespace kestrion::audio
