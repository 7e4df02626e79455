/*
 * Describes who is in a voice channel and the screen share running there, as structs with JSON
 * mappings. VoiceSession is tied to a channel and VoiceParticipant to a member's key, while
 * UpdateVoiceState carries the muted and deafened flags that a participant record also shows.
 * StartScreenShare carries ScreenShareSettings, and ScreenShareSession reports the same type along
 * with the broadcaster and start time, so a change to the settings affects both the request and
 * the report.
 */
#pragma once
// Membership of voice channels and the one screen share a channel may have.

#include <cstdint>
#include <string>

#include "protocol/core/uuid.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::protocol {

struct VoiceSession {
    Uuid channel_id;
    std::int64_t joined_at = 0;
    // Sixteen bits hold up to 65535 seconds, a little over 18 hours.
    std::uint16_t active_for_seconds = 0;
};
constexpr auto json_record(const VoiceSession*) {
    return json::record("VoiceSession", json::field("channel_id", &VoiceSession::channel_id),
                        json::field("joined_at", &VoiceSession::joined_at),
                        json::field("active_for_seconds", &VoiceSession::active_for_seconds));
}

// Absent `screen_sharing` reads as false.
struct VoiceParticipant {
    std::string public_key;
    std::string display_name;
    std::int64_t joined_at = 0;
    std::int64_t last_seen_at = 0;
    bool muted = false;
    bool deafened = false;
    bool screen_sharing = false;
};
// Of the three flags, screen_sharing alone has a fallback; muted and deafened are listed without
// one.
constexpr auto json_record(const VoiceParticipant*) {
    return json::record("VoiceParticipant", json::field("public_key", &VoiceParticipant::public_key),
                        json::field("display_name", &VoiceParticipant::display_name),
                        json::field("joined_at", &VoiceParticipant::joined_at),
                        json::field("last_seen_at", &VoiceParticipant::last_seen_at),
                        json::field("muted", &VoiceParticipant::muted),
                        json::field("deafened", &VoiceParticipant::deafened),
                        json::field("screen_sharing", &VoiceParticipant::screen_sharing, json::default_constructed));
}

// Both flags travel together. For a member who is already deafened, setting only muted gives a
// record with deafened false, so fill in the current value of the flag that is not changing.
struct UpdateVoiceState {
    bool muted = false;
    bool deafened = false;
};
constexpr auto json_record(const UpdateVoiceState*) {
    return json::record("UpdateVoiceState", json::field("muted", &UpdateVoiceState::muted),
                        json::field("deafened", &UpdateVoiceState::deafened));
}

struct ScreenShareSettings {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    // Eight bits, so 255 is the highest frame rate that fits.
    std::uint8_t fps = 0;
    // Wider than the other numbers: 80000 kbps would not fit in the 16 bits used for width and
    // height.
    std::uint32_t bitrate_kbps = 0;
    bool system_audio = false;
};
constexpr auto json_record(const ScreenShareSettings*) {
    return json::record("ScreenShareSettings", json::field("width", &ScreenShareSettings::width),
                        json::field("height", &ScreenShareSettings::height),
                        json::field("fps", &ScreenShareSettings::fps),
                        json::field("bitrate_kbps", &ScreenShareSettings::bitrate_kbps),
                        json::field("system_audio", &ScreenShareSettings::system_audio));
}

// Wraps the settings in an object under "settings", the same shape they have inside
// ScreenShareSession.
struct StartScreenShare {
    ScreenShareSettings settings;
};
constexpr auto json_record(const StartScreenShare*) {
    return json::record("StartScreenShare", json::field("settings", &StartScreenShare::settings));
}

struct ScreenShareSession {
    Uuid channel_id;
    std::string broadcaster_key;
    std::string broadcaster_name;
    ScreenShareSettings settings;
    std::int64_t started_at = 0;
    std::uint16_t active_for_seconds = 0;
};
constexpr auto json_record(const ScreenShareSession*) {
    return json::record("ScreenShareSession", json::field("channel_id", &ScreenShareSession::channel_id),
                        json::field("broadcaster_key", &ScreenShareSession::broadcaster_key),
                        json::field("broadcaster_name", &ScreenShareSession::broadcaster_name),
                        json::field("settings", &ScreenShareSession::settings),
                        json::field("started_at", &ScreenShareSession::started_at),
                        json::field("active_for_seconds", &ScreenShareSession::active_for_seconds));
}

}  // namespace kestrion::protocol
