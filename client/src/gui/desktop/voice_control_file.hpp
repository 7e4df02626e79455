#pragma once
// The voice control file that steers a running voice-call worker, which re-reads it every 5 ms. It is
// kept where no other local user can pre-create it or plant a link: $XDG_RUNTIME_DIR, or a private
// 0700 folder of ours in the temporary directory. Every write goes to a new 0600 file renamed into
// place, so the worker never reads half a file.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "protocol/core/uuid.hpp"

namespace kestrion::gui {

struct VoiceControls {
    bool muted = false;
    bool deafened = false;
    bool transmit = false;
    const std::map<std::string, float>* volumes = nullptr;   // by public-key text
    std::uint64_t soundboard_presses = 0;
    std::uint8_t soundboard_clip = 0;
};

// "1 0 1\n", then "<key> <volume>\n" per entry (the shortest text that reads back as the same float),
// then "sound <presses> <clip>\n".
std::string voice_control_text(const VoiceControls& controls);

// $XDG_RUNTIME_DIR, or our own 0700 folder in the temporary directory (created when missing). Throws
// Error when that folder is not ours, not a folder, or open to others.
std::filesystem::path private_runtime_folder();

// "kestrion-voice-<pid>-<channel>.state" in the private folder, which is created (0700) when missing.
// Throws Error when no private folder can be had: one that is not ours, not a folder, or open to others.
std::filesystem::path voice_control_file_path(const Uuid& channel);

// "kestrion-voice-<pid>-<channel>.status" beside it: where the worker reports back.
std::filesystem::path voice_status_file_path(const Uuid& channel);

}  // namespace kestrion::gui
