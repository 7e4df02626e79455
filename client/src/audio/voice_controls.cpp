/*
 * Builds the call's controls from the control file's text, starting from the defaults and
 * overwriting what the text validly sets. The first line is the gate: without at least two flags
 * on it, nothing after it is read. Each later line stands alone, so a bad one costs only itself.
 * Failures to open or read the file end in the defaults as well.
 */
#include "audio/voice_controls.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "audio/control_file_grammar.hpp"
#include "protocol/core/base64.hpp"

namespace kestrion::audio {
namespace {

constexpr std::string_view sound_prefix = "sound ";

// The returned views point into `text`, which must outlive them. A final newline adds no empty
// line, and a carriage return is dropped only in front of a newline: "a\r\nb\r" gives "a" and
// "b\r".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (feed == std::string_view::npos) break;
        text.remove_prefix(feed + 1);
    }
    return lines;
}

std::optional<SoundTrigger> parse_sound_line(std::string_view rest) {
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto trigger = parse_control_unsigned(rest.substr(0, space), std::numeric_limits<std::uint64_t>::max());
    // The narrowing cast below relies on this limit of 255.
    const auto kind = parse_control_unsigned(rest.substr(space + 1), std::numeric_limits<std::uint8_t>::max());
    if (!trigger || !kind) return std::nullopt;
    return SoundTrigger{*trigger, static_cast<std::uint8_t>(*kind)};
}

std::optional<PublicKey> parse_identity(std::string_view text) {
    try {
        const Bytes bytes = base64url_decode(text);
        // The length must be checked before the copy, which would otherwise run past the
        // fixed-size key. Malformed base64url arrives as an exception and ends in the same empty
        // result.
        if (bytes.size() != public_key_length) return std::nullopt;
        PublicKey identity{};
        std::copy(bytes.begin(), bytes.end(), identity.begin());
        return identity;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The volume's range is not checked here; VoiceDecoders::set_volume is where a volume gets
// clamped.
std::optional<std::pair<PublicKey, float>> parse_volume_line(std::string_view line) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto identity = parse_identity(line.substr(0, space));
    const auto volume = parse_control_float(line.substr(space + 1));
    if (!identity || !volume) return std::nullopt;
    return std::pair{*identity, *volume};
}

}  // namespace

VoiceControls parse_voice_controls(std::string_view text) {
    VoiceControls controls;
    if (!is_valid_utf8(text)) return controls;
    const auto lines = split_lines(text);
    if (lines.empty()) return controls;
    const auto flags = split_at_white_space(lines.front());
    if (flags.size() < 2) return controls;
    controls.muted = flags[0] == "1";
    controls.deafened = flags[1] == "1";
    // A missing third flag means false, not the default of true: "0 0" turns transmit off, while
    // an empty file leaves it on.
    controls.transmit = flags.size() > 2 && flags[2] == "1";

    for (auto line = std::next(lines.begin()); line != lines.end(); ++line) {
        if (line->starts_with(sound_prefix)) {
            // The last valid sound line wins. A malformed one leaves an earlier sound in place and
            // is not tried as a volume.
            if (auto sound = parse_sound_line(line->substr(sound_prefix.size()))) controls.sound = sound;
        } else if (auto volume = parse_volume_line(*line)) {
            controls.volumes.push_back(*volume);
        }
    }
    return controls;
}

VoiceControls read_voice_controls(const std::optional<std::filesystem::path>& path) {
    if (!path) return {};
    std::string text;
    try {
        std::ifstream file(*path, std::ios::binary);
        if (!file) return {};
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (file.bad()) return {};
    } catch (const std::exception&) {
        // libstdc++ reports some read errors (a folder, an I/O error) by throwing from the stream buffer.
        return {};
    }
    return parse_voice_controls(text);
}

}  // namespace kestrion::audio
