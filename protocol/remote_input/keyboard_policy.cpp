/*
 * Decides whether a key passes the policy: by kind in safe mode, by set lookup in custom mode, and
 * without a test in full mode.
 */
#include "protocol/remote_input/keyboard_policy.hpp"

namespace kestrion::remote_input {
namespace {

bool safe_allows(const KeyboardPolicy::Safe& safe, const Key& key) {
    switch (key.kind) {
        // Indexes start at 0, so 25 is the last letter that passes.
        case KeyKind::Letter: return key.parameter < letter_count;
        case KeyKind::Digit: return key.parameter < digit_count;
        case KeyKind::Up:
        case KeyKind::Down:
        case KeyKind::Left:
        case KeyKind::Right:
        case KeyKind::Space: return true;
        case KeyKind::Enter: return safe.allow_enter;
        // Escape, Tab, function keys and modifiers end here.
        default: return false;
    }
}

}  // namespace

bool KeyboardPolicy::allows(const Key& key) const {
    if (const auto* safe = std::get_if<Safe>(&mode)) return safe_allows(*safe, key);
    if (const auto* custom = std::get_if<Custom>(&mode)) return custom->keys.contains(key);
    return true;
}

}  // namespace kestrion::remote_input
