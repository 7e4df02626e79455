#pragma once
// Release versions as the updater compares them: "major.minor.patch", optionally after one "v".

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrion::updater {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;

    auto operator<=>(const Version&) const = default;
};

// Three unsigned decimal parts, each optionally preceded by one "+" and with leading zeros allowed,
// each at most 18446744073709551615; anything else (a fourth part included) is no version. Looser than
// the signed manifest's rules on purpose: the signature already vouches for the text.
std::optional<Version> parse(std::string_view text);

// True only when both texts parse and the candidate is greater, major first.
bool is_newer(std::string_view candidate, std::string_view current);

}  // namespace kestrion::updater
