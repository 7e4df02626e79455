/*
 * Turns command-line choices into a KeyboardPolicy. Safe and full modes ignore the key list;
 * custom mode passes each entry through allowed_key(), which trims and folds it, tries the known
 * names and then a function-key number. A bad entry throws, so no partial policy is returned.
 */
#include "protocol/remote_input/keyboard_policy_text.hpp"

#include <array>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "protocol/core/error.hpp"
#include "protocol/remote_input/integer_text.hpp"
#include "protocol/remote_input/text_rules.hpp"

namespace kestrion::remote_input {
namespace {

struct KeyName {
    std::string_view text;
    KeyKind kind;
};

// Words must be in small letters, since they are compared with folded text. The count must match
// the list: a larger one would add blank entries that match an empty name.
constexpr std::array<KeyName, 20> allowed_key_words{{
    {"up", KeyKind::Up},         {"arrow-up", KeyKind::Up},       {"down", KeyKind::Down},
    {"arrow-down", KeyKind::Down}, {"left", KeyKind::Left},       {"arrow-left", KeyKind::Left},
    {"right", KeyKind::Right},   {"arrow-right", KeyKind::Right}, {"space", KeyKind::Space},
    {"enter", KeyKind::Enter},   {"esc", KeyKind::Escape},        {"escape", KeyKind::Escape},
    {"tab", KeyKind::Tab},       {"alt", KeyKind::Alt},           {"ctrl", KeyKind::Ctrl},
    {"control", KeyKind::Ctrl},  {"shift", KeyKind::Shift},       {"super", KeyKind::Super},
    {"win", KeyKind::Super},     {"windows", KeyKind::Super},
}};

// Single characters are settled before the table, so "f" is the letter with index 5 and never
// reaches the function-key parsing.
std::optional<Key> named_key(std::string_view folded) {
    if (folded.size() == 1) {
        const char c = folded[0];
        if (c >= 'a' && c <= 'z') return Key::letter(static_cast<std::uint8_t>(c - 'a'));
        if (c >= '0' && c <= '9') return Key::digit(static_cast<std::uint8_t>(c - '0'));
        return std::nullopt;
    }
    for (const auto& word : allowed_key_words) {
        if (word.text == folded) return Key::named(word.kind);
    }
    return std::nullopt;
}

Key allowed_key(const std::string& entry) {
    const std::string folded = fold_ascii_capitals(trim_white_space(entry));
    if (auto key = named_key(folded)) return *key;
    const std::string unsupported = fmt::format("unsupported custom key: {}", entry);
    if (!folded.starts_with('f')) throw Error(unsupported);
    // Other words starting with "f" come here too: "foo" fails on "oo" and is reported as
    // unsupported.
    const std::uint8_t number =
        with_context(unsupported, [&] { return parse_u8(std::string_view(folded).substr(1)); });
    // Catches 0 and 25 to 255; "f256" has already failed in parse_u8 with the other message.
    if (number < first_function_key || number > last_function_key)
        throw Error("function key must be between F1 and F24");
    return Key::function(number);
}

}  // namespace

KeyboardPolicy keyboard_policy(KeyboardAccess access, bool allow_enter, const std::vector<std::string>& allowed_keys) {
    switch (access) {
        // `allow_enter` counts only in this mode; custom mode needs "enter" in its list.
        case KeyboardAccess::Safe: return KeyboardPolicy{KeyboardPolicy::Safe{allow_enter}};
        case KeyboardAccess::Full: return KeyboardPolicy{KeyboardPolicy::Full{}};
        case KeyboardAccess::Custom: break;
    }
    if (allowed_keys.empty()) throw Error("custom keyboard policy requires at least one --allowed-key");
    KeyboardPolicy::Custom custom;
    // Aliases merge in the set: "win" and "super" give one key.
    for (const auto& entry : allowed_keys) custom.keys.insert(allowed_key(entry));
    return KeyboardPolicy{std::move(custom)};
}

}  // namespace kestrion::remote_input
