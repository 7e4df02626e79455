#pragma once
// The desktop's part for voice: the settings and devices, the user's own call and the Voice channel
// window's state (voice_actions.cpp, voice_supervision.cpp, audio_device_listing.cpp).

#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/devices.hpp"
#include "gui/desktop/own_call.hpp"
#include "gui/desktop/settings_files.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/records/voice_records.hpp"

namespace kestrion::gui {

struct VoiceState {
    VoiceSettings voice_settings;
    std::vector<std::string> input_devices;
    std::vector<std::string> output_devices;
    std::optional<std::string> audio_error;
    // The device listing while it runs (audio_device_listing.hpp); set once one has ended.
    std::future<audio::AudioDevices> audio_listing;
    bool audio_devices_listed = false;
    // A refresh asked for while a listing ran: another starts as it ends.
    bool audio_listing_again = false;
    // Set by the first frame: from the next one on, the devices may be listed.
    bool first_frame_drawn = false;
    // The call the user is in, while its worker runs (own_call.hpp).
    std::optional<OwnCall> own_call;
    std::optional<Uuid> voice_channel;
    // The server of `voice_channel`, as the window was opened.
    std::optional<Uuid> voice_server;
    bool voice_window_open = false;
    std::vector<protocol::VoiceParticipant> voice_participants;
    std::unordered_map<Uuid, std::vector<protocol::VoiceParticipant>> participant_cache;
    std::map<std::string, float> volumes;   // by public-key text
    bool muted = false;
    bool deafened = false;
    bool talking = false;
    std::uint64_t soundboard_presses = 0;
    std::uint8_t soundboard_clip = 0;
    // Why the last call ended on its own, shown in the Voice channel window until the next join.
    std::optional<std::string> voice_stop_note;
    // Raised by every join and leave: the answer of an older one changes nothing.
    std::uint64_t voice_call = 0;
};

}  // namespace kestrion::gui
