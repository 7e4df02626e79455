#pragma once
// The voice call's report to the program that started it: where the call stands and a beat that shows
// its loop still turns. The voice-call worker rewrites the file whole at each change and every second;
// the desktop reads it to tell a call that can carry sound from one still connecting or reconnecting,
// and a worker that stopped answering from one that works. One line:
//
//     connected 42                                         stage, then the beat (a counter)
//
// A worker that cannot write the file prints the same report on its output instead, as one line after
// `voice_call_status_line_start`, so that a call whose file is blocked is still watched.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrion::audio {

enum class VoiceCallStage {
    starting,       // joining the channel, opening the relay and the sound devices
    connecting,     // in the channel; no media key yet, so nothing is sent or played
    // Still no key, and the first member, whom the call asks for it, has let a request go unanswered
    // past the time the key exchange takes (a member that was killed is listed until the server lets
    // its membership lapse).
    waiting_for_keys,
    connected,      // the media key is held: the call carries sound
    reconnecting,   // the relay was lost; the call is getting it back
};

inline constexpr std::string_view voice_call_status_line_start = "Call status: ";

struct VoiceCallStatus {
    VoiceCallStage stage = VoiceCallStage::starting;
    std::uint64_t beat = 0;

    friend bool operator==(const VoiceCallStatus&, const VoiceCallStatus&) = default;
};

std::string voice_call_status_text(const VoiceCallStatus& status);

// Nothing for text that is not one such line (a file being replaced reads whole, so this is another
// program's file or none).
std::optional<VoiceCallStatus> parse_voice_call_status(std::string_view text);

// The file's status; nothing when it is missing, not a regular file or does not read as one.
std::optional<VoiceCallStatus> read_voice_call_status(const std::filesystem::path& path);

// Replaces the file's content (0600, renamed into place, not flushed to disk: it lives as long as the
// call). Throws std::system_error.
void write_voice_call_status(const std::filesystem::path& path, const VoiceCallStatus& status);

}  // namespace kestrion::audio
