#include "cli/value_types.hpp"

#include <array>
#include <charconv>

#include <fmt/format.h>

#include "cli/utf8_text.hpp"
#include "protocol/json/uuid_text.hpp"

namespace kestrion::cli {
namespace {

constexpr std::string_view invalid_utf8 = "invalid UTF-8 was detected";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
    for (char c : text) {
        if (!is_digit(c)) return false;
    }
    return true;
}

ValueError integer_error(std::string_view digits) {
    if (digits.empty()) return {"cannot parse integer from empty string", {}};
    return {"invalid digit found in string", {}};
}

// Dotted decimal, four parts of 0-255 without leading zeros; the only IPv4 text we accept, so an
// address never depends on a resolver or on octal and hexadecimal readings.
std::optional<boost::asio::ip::address_v4> parse_ipv4(std::string_view text) {
    constexpr std::size_t part_count = 4;
    constexpr std::size_t max_part_digits = 3;
    boost::asio::ip::address_v4::bytes_type bytes{};
    for (std::size_t part = 0; part < part_count; ++part) {
        const std::size_t end = part + 1 < part_count ? text.find('.') : text.size();
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view digits = text.substr(0, end);
        if (digits.empty() || digits.size() > max_part_digits || !all_digits(digits)) return std::nullopt;
        if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
        unsigned value = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (value > 255) return std::nullopt;
        bytes[part] = static_cast<unsigned char>(value);
        text.remove_prefix(end == text.size() ? end : end + 1);
    }
    return boost::asio::ip::address_v4(bytes);
}

// Hexadecimal IPv6 text, optionally with a numeric zone ("fe80::1%2"); interface names are refused.
std::optional<boost::asio::ip::address_v6> parse_ipv6(std::string_view text) {
    std::string_view zone;
    if (const auto percent = text.find('%'); percent != std::string_view::npos) {
        zone = text.substr(percent + 1);
        text = text.substr(0, percent);
        if (zone.empty() || !all_digits(zone)) return std::nullopt;
    }
    if (text.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return std::nullopt;
    boost::system::error_code error;
    auto address = boost::asio::ip::make_address_v6(std::string(text), error);
    if (error) return std::nullopt;
    if (!zone.empty()) {
        unsigned long scope = 0;
        const auto [end, code] = std::from_chars(zone.data(), zone.data() + zone.size(), scope);
        if (code != std::errc{} || scope > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        address.scope_id(static_cast<std::uint32_t>(scope));
    }
    return address;
}

std::optional<unsigned short> parse_port(std::string_view text) {
    std::uint64_t port = 0;
    if (text.empty() || !all_digits(text) || read_unsigned(text, 65535, port)) return std::nullopt;
    return static_cast<unsigned short>(port);
}

template <typename Enumeration, std::size_t Count>
ValueResult read_enumeration(std::string_view raw, const std::array<Enumeration, Count>& all,
                             std::string_view (*text_of)(Enumeration), Enumeration& value) {
    for (Enumeration candidate : all) {
        if (text_of(candidate) == raw) {
            value = candidate;
            return std::nullopt;
        }
    }
    ValueError error;
    for (Enumeration candidate : all) error.possible_values.emplace_back(text_of(candidate));
    return error;
}

}  // namespace

ValueResult read_text(std::string_view raw, std::string& value) {
    if (!is_valid_utf8(raw)) return ValueError{std::string(invalid_utf8), {}};
    value.assign(raw);
    return std::nullopt;
}

ValueResult read_path(std::string_view raw, std::filesystem::path& value) {
    if (raw.empty()) return ValueError{"a path must not be empty", {}};
    value = std::filesystem::path(std::string(raw));
    return std::nullopt;
}

ValueResult read_uuid(std::string_view raw, Uuid& value) {
    if (auto parsed = Uuid::parse(raw)) {
        value = *parsed;
        return std::nullopt;
    }
    return ValueError{json::uuid_failure_reason(raw), {}};
}

ValueResult read_socket_address(std::string_view raw, boost::asio::ip::udp::endpoint& value) {
    static const ValueError syntax{"invalid socket address syntax: expected IPv4:PORT or [IPv6]:PORT", {}};
    if (raw.starts_with('[')) {
        const auto close = raw.find("]:");
        if (close == std::string_view::npos) return syntax;
        const auto address = parse_ipv6(raw.substr(1, close - 1));
        const auto port = parse_port(raw.substr(close + 2));
        if (!address || !port) return syntax;
        value = {*address, *port};
        return std::nullopt;
    }
    const auto colon = raw.rfind(':');
    if (colon == std::string_view::npos) return syntax;
    const auto address = parse_ipv4(raw.substr(0, colon));
    const auto port = parse_port(raw.substr(colon + 1));
    if (!address || !port) return syntax;
    value = {*address, *port};
    return std::nullopt;
}

ValueResult read_boolean(std::string_view raw, bool& value) {
    if (raw == "true" || raw == "false") {
        value = raw == "true";
        return std::nullopt;
    }
    return ValueError{"", {"true", "false"}};
}

ValueResult read_keyboard_access(std::string_view raw, remote_input::KeyboardAccess& value) {
    return read_enumeration(raw, remote_input::all_keyboard_access, remote_input::keyboard_access_text, value);
}

ValueResult read_emergency_hotkey(std::string_view raw, remote_input::EmergencyHotkey& value) {
    return read_enumeration(raw, remote_input::all_emergency_hotkeys, remote_input::emergency_hotkey_text, value);
}

ValueResult read_unsigned(std::string_view raw, std::uint64_t maximum, std::uint64_t& value) {
    std::string_view digits = raw;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !all_digits(digits)) return integer_error(digits);
    std::uint64_t parsed = 0;
    const auto [end, code] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    if (code != std::errc{} || parsed > maximum)
        return ValueError{fmt::format("{} is not in 0..={}", raw, maximum), {}};
    value = parsed;
    return std::nullopt;
}

ValueResult read_signed(std::string_view raw, std::int64_t minimum, std::int64_t maximum, std::int64_t& value) {
    std::string_view digits = raw;
    const bool negative = digits.starts_with('-');
    if (negative || digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !all_digits(digits)) return integer_error(digits);
    std::uint64_t magnitude = 0;
    const auto [end, code] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    const auto out_of_range = [&] {
        return ValueError{fmt::format("{} is not in {}..={}", raw, minimum, maximum), {}};
    };
    if (code != std::errc{}) return out_of_range();
    // Compare magnitudes in unsigned arithmetic: -minimum does not fit a signed 64-bit value.
    const std::uint64_t limit =
        negative ? static_cast<std::uint64_t>(-(minimum + 1)) + 1 : static_cast<std::uint64_t>(maximum);
    if (magnitude > limit) return out_of_range();
    value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return std::nullopt;
}

std::vector<std::string> keyboard_access_texts() {
    std::vector<std::string> texts;
    for (auto access : remote_input::all_keyboard_access)
        texts.emplace_back(remote_input::keyboard_access_text(access));
    return texts;
}

std::vector<std::string> emergency_hotkey_texts() {
    std::vector<std::string> texts;
    for (auto hotkey : remote_input::all_emergency_hotkeys)
        texts.emplace_back(remote_input::emergency_hotkey_text(hotkey));
    return texts;
}

}  // namespace kestrion::cli
