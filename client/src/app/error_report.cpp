#include "app/error_report.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "protocol/core/error.hpp"

namespace kestrion::app {
namespace {

// A C1 control (U+0080..U+009F) is the two bytes C2 80..C2 9F in UTF-8.
constexpr unsigned char c1_lead_byte = 0xC2;
constexpr unsigned char c1_first = 0x80;
constexpr unsigned char c1_last = 0x9F;
constexpr unsigned char delete_byte = 0x7F;

// Messages carry text from servers and peers; a terminal must not take any of it as a command (title
// changes, cursor moves, colour). Line feeds and tabs keep the report's shape, so they stay.
std::string escape_control_characters(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (std::size_t i = 0; i < message.size(); ++i) {
        const auto byte = static_cast<unsigned char>(message[i]);
        if (byte == '\n' || byte == '\t') {
            out += message[i];
        } else if (byte < 0x20 || byte == delete_byte) {
            out += fmt::format("\\u{{{:x}}}", byte);
        } else if (byte == c1_lead_byte && i + 1 < message.size() &&
                   static_cast<unsigned char>(message[i + 1]) >= c1_first &&
                   static_cast<unsigned char>(message[i + 1]) <= c1_last) {
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(message[i + 1]));
            ++i;
        } else {
            out += message[i];
        }
    }
    return out;
}

// Appends `message`, continuing each further line at the column where the first one started.
void append_indented(std::string& out, std::string_view raw_message, std::size_t column) {
    const std::string message = escape_control_characters(raw_message);
    std::string continuation(column + 1, ' ');
    continuation.front() = '\n';
    for (std::size_t start = 0;;) {
        const std::size_t end = message.find('\n', start);
        out += std::string_view(message).substr(start, end - start);
        if (end == std::string::npos) break;
        out += continuation;
        start = end + 1;
    }
}

}  // namespace

std::string format_error_report(const std::exception& error) {
    const auto chain = error_chain(error);
    std::string out = "Error: ";
    append_indented(out, chain.front(), 0);
    out += '\n';
    if (chain.size() == 1) return out;

    out += "\nCaused by:\n";
    if (chain.size() == 2) {
        out += "    ";
        append_indented(out, chain[1], 4);
        out += '\n';
        return out;
    }
    for (std::size_t i = 1; i < chain.size(); ++i) {
        const std::string prefix = fmt::format("{:>5}: ", i - 1);
        out += prefix;
        append_indented(out, chain[i], prefix.size());
        out += '\n';
    }
    return out;
}

}  // namespace kestrion::app
