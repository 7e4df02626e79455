// The whole voice control file as the voice-call worker reads it. Must never crash, leak or throw;
// text that is not UTF-8 reads as the defaults; every value read comes from a line of the text; and
// what was read, written back the way the desktop application writes the file, reads back equal.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "audio/control_file_grammar.hpp"
#include "audio/voice_controls.hpp"
#include "fuzz/fuzz_check.hpp"
#include "protocol/core/base64.hpp"

namespace {

using namespace kestrion;

bool is_default(const audio::VoiceControls& controls) {
    return !controls.muted && !controls.deafened && controls.transmit && controls.volumes.empty() &&
           !controls.sound;
}

// A NaN volume reads back as some NaN, not necessarily with the same sign or payload.
bool same_volume(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool same_controls(const audio::VoiceControls& a, const audio::VoiceControls& b) {
    if (a.muted != b.muted || a.deafened != b.deafened || a.transmit != b.transmit || a.sound != b.sound ||
        a.volumes.size() != b.volumes.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.volumes.size(); ++i) {
        if (a.volumes[i].first != b.volumes[i].first || !same_volume(a.volumes[i].second, b.volumes[i].second)) {
            return false;
        }
    }
    return true;
}

// The desktop application's form: the flag line, one line per volume, the sound line last.
std::string written_form(const audio::VoiceControls& controls) {
    std::string text = fmt::format("{} {} {}\n", int{controls.muted}, int{controls.deafened}, int{controls.transmit});
    for (const auto& [identity, volume] : controls.volumes) {
        text += fmt::format("{} {}\n", base64url_encode(ByteView(identity)), volume);
    }
    if (controls.sound) {
        text += fmt::format("sound {} {}\n", controls.sound->trigger, controls.sound->kind);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text_of(data, size);
    const audio::VoiceControls controls = audio::parse_voice_controls(text);
    if (!audio::is_valid_utf8(text)) {
        fuzz::check(is_default(controls), "text that is not UTF-8 reads as the defaults");
        return 0;
    }
    for (const auto& [identity, volume] : controls.volumes) {
        const std::string line_start = "\n" + base64url_encode(ByteView(identity)) + " ";
        fuzz::check(text.find(line_start) != std::string_view::npos, "every volume comes from a line of its own");
    }
    if (controls.sound) {
        fuzz::check(text.find("\nsound ") != std::string_view::npos, "a sound comes from a sound line");
    }
    const std::size_t line_count = 1 + static_cast<std::size_t>(std::ranges::count(text, '\n'));
    fuzz::check(controls.volumes.size() < line_count, "at most one volume per line after the first");
    fuzz::check(same_controls(audio::parse_voice_controls(written_form(controls)), controls),
                "what was read, written back, reads back equal");
    return 0;
}
