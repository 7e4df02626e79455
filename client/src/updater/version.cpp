#include "updater/version.hpp"

#include <array>
#include <charconv>

namespace kestrion::updater {
namespace {

std::optional<std::uint64_t> parse_part(std::string_view part) {
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    // from_chars takes no sign and stops at the first non-digit; both must hold for the whole part.
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Version> parse(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    std::array<std::uint64_t, 3> numbers{};
    for (std::size_t index = 0; index < numbers.size(); ++index) {
        const std::size_t dot = text.find('.');
        const bool last = index + 1 == numbers.size();
        // The last part must run to the end; any further "." means a fourth part.
        if (last != (dot == std::string_view::npos)) return std::nullopt;
        const auto number = parse_part(text.substr(0, dot));
        if (!number) return std::nullopt;
        numbers[index] = *number;
        if (!last) text.remove_prefix(dot + 1);
    }
    return Version{numbers[0], numbers[1], numbers[2]};
}

bool is_newer(std::string_view candidate, std::string_view current) {
    const auto candidate_version = parse(candidate);
    const auto current_version = parse(current);
    return candidate_version && current_version && *candidate_version > *current_version;
}

}  // namespace kestrion::updater
