/*
 * Loads and saves the display name, the voice settings and the last location, each in a file of
 * its own. A load reads the text, has it parsed and falls back to a default or to none; a save
 * makes the text first and then replaces the file. The parse and text functions in between touch
 * no disk. Loads and saves treat an unknown settings folder differently: a load takes it as a
 * missing file, a save throws.
 */
#include "gui/desktop/settings_files.hpp"

#include <nlohmann/json.hpp>

#include "api/utf8.hpp"
#include "platform/atomic_file.hpp"
#include "platform/regular_file.hpp"
#include "platform/user_dirs.hpp"
#include "protocol/core/error.hpp"
#include "protocol/remote_input/text_rules.hpp"

namespace kestrion::gui {
namespace {

constexpr std::string_view display_name_file = "display-name";
constexpr std::string_view voice_settings_file = "voice-settings.json";
constexpr std::string_view last_location_file = "last-location.json";
constexpr std::size_t last_location_fields = 3;
constexpr int voice_settings_indent = 2;
// Each file holds a few hundred bytes; anything far larger is not one of ours and reads as the default.
constexpr std::size_t settings_file_limit = 1024 * 1024;

std::optional<std::string> read_settings_file(std::string_view name) {
    const auto folder = settings_dir();
    if (!folder) return std::nullopt;
    return platform::read_small_regular_file(*folder / name, settings_file_limit);
}

// Throws where read_settings_file gives none, since a save that went nowhere must not look like
// one that worked.
std::filesystem::path settings_file_path(std::string_view name) {
    const auto folder = settings_dir();
    if (!folder) throw Error("settings directory is unavailable");
    return *folder / name;
}

void write_settings_file(std::string_view name, std::string_view content) {
    const auto path = settings_file_path(name);
    // The folder may not exist before the first save; when it does, this call changes nothing.
    std::filesystem::create_directories(path.parent_path());
    platform::write_file_atomically(path, content);
}

std::string trimmed(std::string_view text) { return std::string(remote_input::trim_white_space(text)); }

// The array form must hold every field; the generic reader lets it end before a defaulted field.
bool is_short_array(std::string_view text, std::size_t fields) {
    // Text that does not open with a bracket is not an array, so it is left to the generic reader
    // without being parsed twice.
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || text[start] != '[') return false;
    // With exceptions off, broken JSON gives a discarded value, which is no array and so is
    // refused too. For the last location, ["a", "b"] has 2 elements where 3 are needed; 4 would be
    // refused as well.
    const auto value = nlohmann::json::parse(text, nullptr, false);
    return !value.is_array() || value.size() != fields;
}

}  // namespace

std::optional<std::filesystem::path> settings_dir() {
    const auto config = platform::user_config_dir();
    if (!config) return std::nullopt;
    return *config / "Kestrion" / "Kestrion" / "config";
}

std::string load_display_name() {
    const auto content = read_settings_file(display_name_file);
    // A name that is not valid UTF-8 is dropped whole, not repaired.
    if (!content || !kestrion::api::is_valid_utf8(as_bytes(*content))) return {};
    // Trimmed on reading as well as on saving, so white space added to the file from outside does
    // not get into the name.
    return trimmed(*content);
}

void save_display_name(const std::string& name) { write_settings_file(display_name_file, trimmed(name)); }

std::optional<LastLocation> parse_last_location(std::string_view text) {
    // Must come before the generic reader, which would accept an array that is missing its last
    // fields.
    if (is_short_array(text, last_location_fields)) return std::nullopt;
    try {
        return json::from_json_text<LastLocation>(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<VoiceSettings> parse_voice_settings(std::string_view text) {
    try {
        return json::from_json_text<VoiceSettings>(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string last_location_text(const LastLocation& location) { return json::to_compact_json(location); }

// The default nlohmann::json sorts its keys by name and would put activation_threshold before
// microphone.
std::string voice_settings_text(const VoiceSettings& settings) {
    // The compact text read back as an ordered tree keeps the keys in declaration order.
    return nlohmann::ordered_json::parse(json::to_compact_json(settings)).dump(voice_settings_indent);
}

// None stands both for a file that could not be read and for one that does not parse; the caller
// cannot tell them apart.
std::optional<LastLocation> load_last_location() {
    const auto content = read_settings_file(last_location_file);
    if (!content) return std::nullopt;
    return parse_last_location(*content);
}

void save_last_location(const LastLocation& location) {
    write_settings_file(last_location_file, last_location_text(location));
}

VoiceSettings load_voice_settings() {
    const auto content = read_settings_file(voice_settings_file);
    if (!content) return {};
    // When the text does not parse, every setting goes back to its default, not just the one at
    // fault.
    return parse_voice_settings(*content).value_or(VoiceSettings{});
}

void save_voice_settings(const VoiceSettings& settings) {
    write_settings_file(voice_settings_file, voice_settings_text(settings));
}


}  // namespace kestrion::gui
