#include "app/error_report.hpp"

#include <fmt/format.h>
#include <string_view>

#include "protocol/core/error.hpp"

namespace kestrion::app {
namespace {

// Appends `message`, continuing each further line at the column where the first one started.
void append_indented(std::string& out, std::string_view message, std::size_t column) {
    std::string continuation(column + 1, ' ');
    continuation.front() = '\n';
    for (std::size_t start = 0;;) {
        const std::size_t end = message.find('\n', start);
        out += message.substr(start, end - start);
        if (end == std::string_view::npos) break;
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
