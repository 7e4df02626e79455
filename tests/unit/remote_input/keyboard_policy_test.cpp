/*
 * Covers how a keyboard policy is built from text and which keys the finished policy lets through.
 * keyboard_policy takes an access mode, a flag for Enter and a list of key names; only the custom
 * mode reads the list, and only the safe mode uses the flag. Names that cannot be used end in an
 * exception, whose chain of messages is compared in full. The last test builds policies directly
 * and asks allows about single keys, without any text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/core/error.hpp"
#include "protocol/remote_input/keyboard_policy_text.hpp"

namespace kestrion::remote_input {
namespace {

KeyboardPolicy custom(std::set<Key> keys) { return KeyboardPolicy{KeyboardPolicy::Custom{std::move(keys)}}; }

// Returns the messages of the exception, outermost first. If the entries are accepted it returns a
// marker that equals none of the expected chains, so a missing error fails the comparison instead
// of passing unseen.
std::vector<std::string> failure_of(KeyboardAccess access, std::vector<std::string> entries) {
    try {
        keyboard_policy(access, false, entries);
    } catch (const std::exception& error) {
        return kestrion::error_chain(error);
    }
    return {"<accepted>"};
}

TEST(KeyboardPolicyText, SafeAndFullIgnoreTheList) {
    EXPECT_EQ(keyboard_policy(KeyboardAccess::Safe, true, {"x"}), KeyboardPolicy{KeyboardPolicy::Safe{true}});
    // This entry would be an error in custom mode. Safe mode must not even try to parse it, and
    // the same holds for f99 under full access.
    EXPECT_EQ(keyboard_policy(KeyboardAccess::Safe, false, {"not a key"}),
              KeyboardPolicy{KeyboardPolicy::Safe{false}});
    EXPECT_EQ(keyboard_policy(KeyboardAccess::Full, false, {}), KeyboardPolicy{KeyboardPolicy::Full{}});
    EXPECT_EQ(keyboard_policy(KeyboardAccess::Full, true, {"f99"}), KeyboardPolicy{KeyboardPolicy::Full{}});
}

TEST(KeyboardPolicyText, CustomNames) {
    struct Case {
        std::vector<std::string> entries;
        std::set<Key> keys;
    };
    // Entries are trimmed and folded to lower case before lookup, and aliases lead to the same
    // key, so a set can be smaller than its list: f1 and f01 are both F1, which leaves four keys
    // from five entries. The number after f may have a plus sign or leading zeros. The literal
    // after the no-break space is split because the a would otherwise be read as part of the hex
    // escape.
    const Case cases[] = {
        {{" ARROW-UP ", "ESC", "f12", "Win"},
         {Key::named(KeyKind::Up), Key::named(KeyKind::Escape), Key::function(12), Key::named(KeyKind::Super)}},
        {{"a", "Z", "0", "9"}, {Key::letter(0), Key::letter(25), Key::digit(0), Key::digit(9)}},
        {{"up", "down", "left", "right"},
         {Key::named(KeyKind::Up), Key::named(KeyKind::Down), Key::named(KeyKind::Left), Key::named(KeyKind::Right)}},
        {{"arrow-down", "arrow-left", "arrow-right"},
         {Key::named(KeyKind::Down), Key::named(KeyKind::Left), Key::named(KeyKind::Right)}},
        {{"space", "enter", "escape", "tab"},
         {Key::named(KeyKind::Space), Key::named(KeyKind::Enter), Key::named(KeyKind::Escape),
          Key::named(KeyKind::Tab)}},
        {{"alt", "ctrl", "control", "shift"},
         {Key::named(KeyKind::Alt), Key::named(KeyKind::Ctrl), Key::named(KeyKind::Shift)}},
        {{"super", "windows", "WIN"}, {Key::named(KeyKind::Super)}},
        {{"f1", "F24", "f01", "f+2", "f0003"},
         {Key::function(1), Key::function(24), Key::function(2), Key::function(3)}},
        // A lone "f" is the letter, not a function key.
        {{"f", " F "}, {Key::letter(5)}},
        // Repeats collapse into the set; tabs, no-break spaces and ideographic spaces are trimmed too.
        {{"a", "A", "\ta\n", "\xC2\xA0" "a" "\xE3\x80\x80"}, {Key::letter(0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.entries));
        // The Enter flag is false here, yet a list that names enter still yields the Enter key: in
        // custom mode the list alone decides.
        EXPECT_EQ(keyboard_policy(KeyboardAccess::Custom, false, c.entries), custom(c.keys));
    }
}

TEST(KeyboardPolicyText, CustomErrors) {
    const std::string range = "function key must be between F1 and F24";
    struct Case {
        std::vector<std::string> entries;
        std::vector<std::string> chain;
    };
    // A number after f is first parsed into 8 bits and then checked against 1 to 24. So f255
    // parses and gives the range message, while f256 does not fit and gives an unsupported key
    // with the parse failure as its cause. Names that do not start with f, such as qq, have no
    // such cause. The message quotes the entry as it was given, with its spaces and capitals, not
    // the trimmed form.
    const Case cases[] = {
        {{}, {"custom keyboard policy requires at least one --allowed-key"}},
        {{"f0"}, {range}},
        {{"f25"}, {range}},
        {{"f255"}, {range}},
        {{"f00"}, {range}},
        {{"foo"}, {"unsupported custom key: foo", "invalid digit found in string"}},
        {{" Foo "}, {"unsupported custom key:  Foo ", "invalid digit found in string"}},
        {{"f+"}, {"unsupported custom key: f+", "invalid digit found in string"}},
        {{"f-1"}, {"unsupported custom key: f-1", "invalid digit found in string"}},
        {{"f256"}, {"unsupported custom key: f256", "number too large to fit in target type"}},
        {{"qq"}, {"unsupported custom key: qq"}},
        {{"  "}, {"unsupported custom key:   "}},
        {{""}, {"unsupported custom key: "}},
        {{"pause"}, {"unsupported custom key: pause"}},
        // Only ASCII capitals fold; the fullwidth F is not an "f".
        {{"\xEF\xBC\xA6" "1"}, {"unsupported custom key: \xEF\xBC\xA6" "1"}},
        // The first bad entry ends the build.
        {{"a", "qq", "f0"}, {"unsupported custom key: qq"}},
        {{"a", "f0", "qq"}, {range}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.entries));
        EXPECT_EQ(failure_of(KeyboardAccess::Custom, c.entries), c.chain);
    }
}

TEST(KeyboardPolicy, WhatEachModeAllows) {
    const KeyboardPolicy safe{KeyboardPolicy::Safe{false}};
    const KeyboardPolicy safe_enter{KeyboardPolicy::Safe{true}};
    const KeyboardPolicy full{KeyboardPolicy::Full{}};
    // One function key and one named key, both refused by the safe policies, so a mix-up of the
    // modes would show.
    const KeyboardPolicy only_f12_and_tab = custom({Key::function(12), Key::named(KeyKind::Tab)});
    struct Case {
        Key key;
        bool safe, safe_enter, custom;
    };
    // letter(26) and digit(10) lie just past the last valid index. The safe policies must check
    // the index as well as the kind, or these two would pass.
    const Case cases[] = {
        {Key::letter(0), true, true, false},
        {Key::letter(25), true, true, false},
        {Key::letter(26), false, false, false},
        {Key::digit(9), true, true, false},
        {Key::digit(10), false, false, false},
        {Key::named(KeyKind::Up), true, true, false},
        {Key::named(KeyKind::Down), true, true, false},
        {Key::named(KeyKind::Left), true, true, false},
        {Key::named(KeyKind::Right), true, true, false},
        {Key::named(KeyKind::Space), true, true, false},
        {Key::named(KeyKind::Enter), false, true, false},
        {Key::named(KeyKind::Escape), false, false, false},
        {Key::named(KeyKind::Tab), false, false, true},
        // The parameter of a key without one is no part of its identity.
        {Key{KeyKind::Tab, 99}, false, false, true},
        {Key::function(12), false, false, true},
        {Key::function(11), false, false, false},
        {Key::named(KeyKind::Alt), false, false, false},
        {Key::named(KeyKind::Ctrl), false, false, false},
        {Key::named(KeyKind::Shift), false, false, false},
        {Key::named(KeyKind::Super), false, false, false},
    };
    for (const auto& c : cases) {
        // The casts make the trace show the kind and parameter as plain numbers.
        SCOPED_TRACE(testing::Message() << "kind " << int(c.key.kind) << " parameter " << int(c.key.parameter));
        EXPECT_EQ(safe.allows(c.key), c.safe);
        EXPECT_EQ(safe_enter.allows(c.key), c.safe_enter);
        EXPECT_EQ(only_f12_and_tab.allows(c.key), c.custom);
        // Full access has no column in the table because it allows every key listed, even the two
        // with an index out of range.
        EXPECT_TRUE(full.allows(c.key));
    }
}

}  // namespace
}  // namespace kestrion::remote_input
