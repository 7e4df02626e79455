#include "api/utf8.hpp"

#include <string_view>

namespace kestrion::api {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence that starts at `at`, or the length of the maximal prefix of one
// that is invalid (at least 1), as a negative number. This is the "maximal subpart" rule of Unicode
// chapter 3, which decoders commonly follow when they replace invalid input.
int utf8_sequence(ByteView bytes, std::size_t at) {
    const std::uint8_t lead = bytes[at];
    if (lead < 0x80) return 1;
    int length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        const std::size_t index = at + static_cast<std::size_t>(i);
        if (index >= bytes.size()) return -i;
        const std::uint8_t byte = bytes[index];
        const std::uint8_t min = i == 1 ? low : 0x80;
        const std::uint8_t max = i == 1 ? high : 0xBF;
        if (byte < min || byte > max) return -i;
    }
    return length;
}

}  // namespace

std::string lossy_utf8(ByteView bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const int length = utf8_sequence(bytes, at);
        if (length > 0) {
            out.append(reinterpret_cast<const char*>(bytes.data() + at), static_cast<std::size_t>(length));
            at += static_cast<std::size_t>(length);
        } else {
            out.append(replacement_character);
            at += static_cast<std::size_t>(-length);
        }
    }
    return out;
}

bool is_valid_utf8(ByteView bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const int length = utf8_sequence(bytes, at);
        if (length < 0) return false;
        at += static_cast<std::size_t>(length);
    }
    return true;
}

}  // namespace kestrion::api
