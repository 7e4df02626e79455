#pragma once
// Which keys a host lets one controller press.

#include <set>
#include <variant>

#include "protocol/remote_input/key.hpp"

namespace kestrion::remote_input {

struct KeyboardPolicy {
    // Letters, digits, the four arrows and Space; Enter only when allowed.
    struct Safe {
        bool allow_enter = false;
        friend bool operator==(const Safe&, const Safe&) = default;
    };
    // Exactly these keys (never empty when built from the command line).
    struct Custom {
        std::set<Key> keys;
        friend bool operator==(const Custom&, const Custom&) = default;
    };
    struct Full {
        friend bool operator==(const Full&, const Full&) = default;
    };

    std::variant<Safe, Custom, Full> mode;

    // The same test serves presses and releases.
    bool allows(const Key& key) const;

    friend bool operator==(const KeyboardPolicy&, const KeyboardPolicy&) = default;
};

}  // namespace kestrion::remote_input
