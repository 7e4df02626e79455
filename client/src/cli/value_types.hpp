#pragma once
// How each field type of a subcommand reads its command-line text. The field's C++ type picks the
// reader, so a definition only names the field.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "protocol/core/uuid.hpp"
#include "protocol/remote_input/emergency_hotkey.hpp"
#include "protocol/remote_input/keyboard_access.hpp"

namespace kestrion::cli {

// Why a text was refused: a reason, or the list of the texts that would have been accepted.
struct ValueError {
    std::string reason;
    std::vector<std::string> possible_values;
};

using ValueResult = std::optional<ValueError>;  // empty: accepted

ValueResult read_text(std::string_view raw, std::string& value);
ValueResult read_path(std::string_view raw, std::filesystem::path& value);
ValueResult read_uuid(std::string_view raw, Uuid& value);
ValueResult read_socket_address(std::string_view raw, boost::asio::ip::udp::endpoint& value);
ValueResult read_boolean(std::string_view raw, bool& value);
ValueResult read_keyboard_access(std::string_view raw, remote_input::KeyboardAccess& value);
ValueResult read_emergency_hotkey(std::string_view raw, remote_input::EmergencyHotkey& value);
ValueResult read_unsigned(std::string_view raw, std::uint64_t maximum, std::uint64_t& value);
ValueResult read_signed(std::string_view raw, std::int64_t minimum, std::int64_t maximum, std::int64_t& value);

std::vector<std::string> keyboard_access_texts();
std::vector<std::string> emergency_hotkey_texts();

// Dispatch on the field type.
inline ValueResult read_value(std::string_view raw, std::string& value) { return read_text(raw, value); }
inline ValueResult read_value(std::string_view raw, std::filesystem::path& value) { return read_path(raw, value); }
inline ValueResult read_value(std::string_view raw, Uuid& value) { return read_uuid(raw, value); }
inline ValueResult read_value(std::string_view raw, boost::asio::ip::udp::endpoint& value) {
    return read_socket_address(raw, value);
}
inline ValueResult read_value(std::string_view raw, bool& value) { return read_boolean(raw, value); }
inline ValueResult read_value(std::string_view raw, remote_input::KeyboardAccess& value) {
    return read_keyboard_access(raw, value);
}
inline ValueResult read_value(std::string_view raw, remote_input::EmergencyHotkey& value) {
    return read_emergency_hotkey(raw, value);
}

template <typename Integer>
requires(std::numeric_limits<Integer>::is_integer && !std::is_same_v<Integer, bool>) ValueResult
    read_value(std::string_view raw, Integer& value) {
    using Limits = std::numeric_limits<Integer>;
    if constexpr (Limits::is_signed) {
        std::int64_t wide = 0;
        auto error = read_signed(raw, Limits::min(), Limits::max(), wide);
        if (!error) value = static_cast<Integer>(wide);
        return error;
    } else {
        std::uint64_t wide = 0;
        auto error = read_unsigned(raw, Limits::max(), wide);
        if (!error) value = static_cast<Integer>(wide);
        return error;
    }
}

// The accepted texts that help lists for a field type; empty for free-form types.
template <typename T>
std::vector<std::string> possible_values_of() {
    if constexpr (std::is_same_v<T, remote_input::KeyboardAccess>) return keyboard_access_texts();
    if constexpr (std::is_same_v<T, remote_input::EmergencyHotkey>) return emergency_hotkey_texts();
    return {};
}

}  // namespace kestrion::cli
