#pragma once
// A 128-bit identifier (servers, channels, messages, requests...). Written as lower-case hyphenated
// text; read in any of the four usual text forms.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrion {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // Accepts "67e55044-10b1-426f-9247-bb680e5fe0c8", the same 32 digits without hyphens, the hyphenated
    // form in curly braces and the hyphenated form after "urn:uuid:"; hexadecimal digits in either case.
    static std::optional<Uuid> parse(std::string_view text);

    // Hyphenated, lower case.
    std::string to_string() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace kestrion

template <>
struct std::hash<kestrion::Uuid> {
    std::size_t operator()(const kestrion::Uuid& uuid) const noexcept;
};
