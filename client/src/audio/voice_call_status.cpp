/*
 * Turns a call's stage and beat into one line of text and back, and carries that line through a
 * small file. Writing and parsing share one table of words, so the two directions cannot drift
 * apart. Parsing accepts only the exact form that the writer produces, and any mismatch comes back
 * as an empty result instead of an error.
 */
#include "audio/voice_call_status.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "platform/atomic_file.hpp"
#include "platform/regular_file.hpp"

namespace kestrion::audio {
namespace {

// A stage without a row here is written as empty text, which the parser rejects for its missing
// newline.
constexpr std::array<std::pair<VoiceCallStage, std::string_view>, 5> stage_words{{
    {VoiceCallStage::starting, "starting"},
    {VoiceCallStage::connecting, "connecting"},
    {VoiceCallStage::waiting_for_keys, "waiting"},
    {VoiceCallStage::connected, "connected"},
    {VoiceCallStage::reconnecting, "reconnecting"},
}};
// A line of the longest word and a 20-digit beat, with room to spare.
constexpr std::size_t longest_status_file = 64;
constexpr mode_t status_file_mode = 0600;

}  // namespace

std::string voice_call_status_text(const VoiceCallStatus& status) {
    for (const auto& [stage, word] : stage_words) {
        if (stage == status.stage) return std::string(word) + " " + std::to_string(status.beat) + "\n";
    }
    return {};
}

std::optional<VoiceCallStatus> parse_voice_call_status(std::string_view text) {
    // The newline marks a complete line: "connected 42" cut to "connected 4" is refused, not read
    // as beat 4.
    if (!text.ends_with('\n')) return std::nullopt;
    text.remove_suffix(1);
    const auto space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view word = text.substr(0, space);
    const std::string_view digits = text.substr(space + 1);
    VoiceCallStatus status;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), status.beat);
    // Comparing `end` refuses trailing characters such as "42x"; a beat beyond 64 bits sets
    // `error`.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    for (const auto& [stage, known] : stage_words) {
        if (known == word) {
            status.stage = stage;
            return status;
        }
    }
    return std::nullopt;
}

std::optional<VoiceCallStatus> read_voice_call_status(const std::filesystem::path& path) {
    const auto text = platform::read_small_regular_file(path, longest_status_file);
    if (!text) return std::nullopt;
    return parse_voice_call_status(*text);
}

void write_voice_call_status(const std::filesystem::path& path, const VoiceCallStatus& status) {
    platform::write_file_atomically(path, voice_call_status_text(status), status_file_mode,
                                    platform::Durability::transient);
}

}  // namespace kestrion::audio
