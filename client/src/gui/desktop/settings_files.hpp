#pragma once
// The desktop's settings files, in <config>/Kestrion/Kestrion/config beside the identity:
// display-name, voice-settings.json, last-location.json (unsent-messages: unsent_messages_file.hpp). Readers never fail and never wait: a
// missing, unreadable or invalid file reads as the default, and so does anything in a file's place that
// is not a regular file of at most 1 MiB (a link, a folder, a FIFO, a device). Writers replace the
// whole file through a temporary file in the same folder, so a failed write leaves the previous file as
// it was, and a link in a file's place is replaced, never written through.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui/desktop/location.hpp"
#include "protocol/json/record.hpp"

namespace kestrion::gui {

struct VoiceSettings {
    std::string microphone = "System default";
    std::string output = "System default";
    std::int32_t activation_threshold = -42;   // dB
    bool noise_suppression = true;
    bool push_to_talk = false;
    std::string push_to_talk_key = "V";
    bool sound_effects = true;
    friend bool operator==(const VoiceSettings&, const VoiceSettings&) = default;
};
constexpr auto json_record(const VoiceSettings*) {
    return json::record("VoiceSettings", json::field("microphone", &VoiceSettings::microphone),
                        json::field("output", &VoiceSettings::output),
                        json::field("activation_threshold", &VoiceSettings::activation_threshold),
                        json::field("noise_suppression", &VoiceSettings::noise_suppression),
                        json::field("push_to_talk", &VoiceSettings::push_to_talk),
                        json::field("push_to_talk_key", &VoiceSettings::push_to_talk_key),
                        json::field("sound_effects", &VoiceSettings::sound_effects));
}

// One message of unsent-messages: a message of the user's that had not gone when the desktop last closed
// (outbox.hpp), for the server `server` names, in the channel or direct conversation `conversation`.
struct UnsentMessageRecord {
    std::string server = {};   // the base URL
    std::string place = {};    // "channel" or "dm"
    Uuid conversation = {};
    std::string text = {};
    std::string file = {};
    std::optional<Uuid> after = std::nullopt;
    bool began_empty = false;
    std::optional<std::int64_t> began_stamp = std::nullopt;   // none in older files
    std::int64_t began_at = 0;
    bool maybe_stored = false;
    std::string failure = {};
    std::string owner = {};   // the desktop that wrote it (unsent_messages_file.hpp); none in older files
    // The attempt it keeps, the same in every copy of it a take-over made (unsent_records.hpp); none in
    // older files.
    std::string attempt = {};
    // What the desktop saw of the conversation as the attempt began, beyond `after` (its newest) and
    // `began_empty`; the copies other sends of its words claimed; and the message that may be its copy,
    // for the user to decide about (outbox.hpp). None in older files.
    std::vector<Uuid> seen = {};
    bool seen_whole = false;
    std::vector<Uuid> not_its_copy = {};
    std::optional<Uuid> undecided_copy = std::nullopt;
    std::int64_t undecided_copy_at = 0;
    friend bool operator==(const UnsentMessageRecord&, const UnsentMessageRecord&) = default;
};
constexpr auto json_record(const UnsentMessageRecord*) {
    return json::record("UnsentMessage", json::field("server", &UnsentMessageRecord::server),
                        json::field("place", &UnsentMessageRecord::place),
                        json::field("conversation", &UnsentMessageRecord::conversation),
                        json::field("text", &UnsentMessageRecord::text),
                        json::field("file", &UnsentMessageRecord::file, json::default_constructed),
                        json::field("after", &UnsentMessageRecord::after),
                        json::field("began_empty", &UnsentMessageRecord::began_empty, json::default_constructed),
                        json::field("began_stamp", &UnsentMessageRecord::began_stamp),
                        json::field("began_at", &UnsentMessageRecord::began_at, json::default_constructed),
                        json::field("maybe_stored", &UnsentMessageRecord::maybe_stored, json::default_constructed),
                        json::field("failure", &UnsentMessageRecord::failure, json::default_constructed),
                        json::field("owner", &UnsentMessageRecord::owner, json::default_constructed),
                        json::field("attempt", &UnsentMessageRecord::attempt, json::default_constructed),
                        json::field("seen", &UnsentMessageRecord::seen, json::default_constructed),
                        json::field("seen_whole", &UnsentMessageRecord::seen_whole, json::default_constructed),
                        json::field("not_its_copy", &UnsentMessageRecord::not_its_copy, json::default_constructed),
                        json::field("undecided_copy", &UnsentMessageRecord::undecided_copy),
                        json::field("undecided_copy_at", &UnsentMessageRecord::undecided_copy_at,
                                    json::default_constructed));
}

// <config>/Kestrion/Kestrion/config, or nothing when the user's config folder is unknown.
std::optional<std::filesystem::path> settings_dir();

// Trimmed at both ends; empty when missing or unreadable.
std::string load_display_name();
// Throws Error: "settings directory is unavailable", or the file system's error.
void save_display_name(const std::string& name);

std::optional<LastLocation> load_last_location();
void save_last_location(const LastLocation& location);

VoiceSettings load_voice_settings();
// Pretty-printed with two-space indentation (the Settings page writes it).
void save_voice_settings(const VoiceSettings& settings);

// The pure halves, for tests: the record a file's text reads as, and the text a writer writes.
std::optional<LastLocation> parse_last_location(std::string_view text);
std::optional<VoiceSettings> parse_voice_settings(std::string_view text);
std::string last_location_text(const LastLocation& location);
std::string voice_settings_text(const VoiceSettings& settings);

}  // namespace kestrion::gui
