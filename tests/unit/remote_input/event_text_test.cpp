/*
 * Checks how one line of text becomes an input event and exactly which messages refused text
 * produces. The tests are tables handed to check(), which compares accepted text with the expected
 * event and refused text with the whole chain of messages that chain_of_failure() collects. Rows
 * with two faults fix the order of examination, since only the first fault is reported. Expected
 * texts use the shared message constants, so a change of wording in the parser is matched in one
 * place.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/core/error.hpp"
#include "protocol/remote_input/event_text.hpp"

namespace kestrion::remote_input {
namespace {

struct ParseCase {
    std::string text;
    std::optional<InputEvent> expected;  // empty when the text must be refused
    // Runs from the outer message to its cause, as in "unknown gamepad button" followed by the
    // number's own fault. Accepted rows leave it out, because check() reads it only when no event
    // is expected.
    std::vector<std::string> error_chain = {};
};

// Returns every message in the chain, not just the outermost, so a lost or reordered cause fails
// the comparison.
std::vector<std::string> chain_of_failure(const std::string& text) {
    try {
        parse_input_event(text);
    } catch (const std::exception& error) {
        return kestrion::error_chain(error);
    }
    // No table expects this text, so input that was wrongly accepted fails with a readable
    // difference.
    return {"<accepted>"};
}

void check(const std::vector<ParseCase>& cases) {
    for (const auto& c : cases) {
        // Names the row in a failure report; the assertion's own line is the same for every row.
        SCOPED_TRACE("text: \"" + c.text + "\"");
        if (c.expected) {
            // An exception here is not caught: wrongly refused text ends the whole test, and the
            // rows after it do not run.
            EXPECT_EQ(parse_input_event(c.text), *c.expected);
        } else {
            EXPECT_EQ(chain_of_failure(c.text), c.error_chain);
        }
    }
}

// These four come from reading a number and appear alone for plain values, or as the cause under a
// pad button or axis message.
constexpr const char* empty_integer = "cannot parse integer from empty string";
constexpr const char* invalid_digit = "invalid digit found in string";
constexpr const char* too_large = "number too large to fit in target type";
// Only signed numbers can get this one. For an unsigned pad button the minus sign itself is the
// fault, so -1 is an invalid digit.
constexpr const char* too_small = "number too small to fit in target type";
const std::string bad_state = "input state must be 'down' or 'up'";

// Key names ignore ASCII case but the state word does not, so DOWN works as a key while Down fails
// as a state. The key is looked up first: foo with a bad state reports the key. The message
// repeats the name as it was typed, capitals included.
TEST(EventText, Keys) {
    check({
        {"key:a:down", event::Key{Key::letter(0), true}},
        {"key:A:down", event::Key{Key::letter(0), true}},
        {"key:z:up", event::Key{Key::letter(25), false}},
        {"key:0:down", event::Key{Key::digit(0), true}},
        {"key:9:up", event::Key{Key::digit(9), false}},
        {"key:up:down", event::Key{Key::named(KeyKind::Up), true}},
        {"key:DOWN:down", event::Key{Key::named(KeyKind::Down), true}},
        {"key:Left:up", event::Key{Key::named(KeyKind::Left), false}},
        {"key:right:up", event::Key{Key::named(KeyKind::Right), false}},
        {"key:space:down", event::Key{Key::named(KeyKind::Space), true}},
        {"key:ENTER:down", event::Key{Key::named(KeyKind::Enter), true}},
        {"key:escape:down", event::Key{Key::named(KeyKind::Escape), true}},
        {"key:tab:down", event::Key{Key::named(KeyKind::Tab), true}},
        {"key:alt:down", event::Key{Key::named(KeyKind::Alt), true}},
        {"key:ctrl:down", event::Key{Key::named(KeyKind::Ctrl), true}},
        {"key:Shift:down", event::Key{Key::named(KeyKind::Shift), true}},
        {"key:super:down", event::Key{Key::named(KeyKind::Super), true}},
        // Function keys have no event name; "esc" is a policy alias only.
        {"key:f1:down", std::nullopt, {"unsupported key 'f1'"}},
        {"key:esc:down", std::nullopt, {"unsupported key 'esc'"}},
        {"key::up", std::nullopt, {"unsupported key ''"}},
        {"key:foo:sideways", std::nullopt, {"unsupported key 'foo'"}},
        {"key:FOO:down", std::nullopt, {"unsupported key 'FOO'"}},
        {"key:!:down", std::nullopt, {"unsupported key '!'"}},
        // Only ASCII capitals fold: the Kelvin sign is not a "k".
        {"key:\xE2\x84\xAA:down", std::nullopt, {"unsupported key '\xE2\x84\xAA'"}},
        {"key:a:Down", std::nullopt, {bad_state}},
        {"key:a:", std::nullopt, {bad_state}},
        {"key:a:pressed", std::nullopt, {bad_state}},
    });
}

// The first word and the number of parts together choose the event. If they fit no form, the whole
// text is quoted back, before any part is looked at. Nothing is trimmed or folded at this level,
// so a leading space or a capital in the first word is enough to be refused.
TEST(EventText, EventShapes) {
    check({
        {"KEY:a:down", std::nullopt, {"invalid input event 'KEY:a:down'"}},
        {" key:a:down", std::nullopt, {"invalid input event ' key:a:down'"}},
        {"key:a", std::nullopt, {"invalid input event 'key:a'"}},
        {"key:a:down:x", std::nullopt, {"invalid input event 'key:a:down:x'"}},
        {"wheel:1:2", std::nullopt, {"invalid input event 'wheel:1:2'"}},
        {"wheel", std::nullopt, {"invalid input event 'wheel'"}},
        {"move:1", std::nullopt, {"invalid input event 'move:1'"}},
        {"Wheel:1", std::nullopt, {"invalid input event 'Wheel:1'"}},
        {"scroll:1:2", std::nullopt, {"invalid input event 'scroll:1:2'"}},
        {"", std::nullopt, {"invalid input event ''"}},
        {"::", std::nullopt, {"invalid input event '::'"}},
    });
}

// Numbers take one optional sign and leading zeros, but no spaces, fractions or hexadecimal.
// Pointer steps fit a signed 16-bit value, so 32767 and -32768 pass and one step further fails.
// Digits are taken from the left: in 99999x the value has outgrown the range by the fifth digit,
// before the x is reached, whereas 1x99999 stops at its second character.
TEST(EventText, PointerAndWheelNumbers) {
    check({
        {"wheel:-3", event::Wheel{-3}},
        {"wheel:+3", event::Wheel{3}},
        {"wheel:0", event::Wheel{0}},
        {"wheel:", std::nullopt, {empty_integer}},
        {"wheel:+", std::nullopt, {invalid_digit}},
        {"wheel:-", std::nullopt, {invalid_digit}},
        {"wheel: 1", std::nullopt, {invalid_digit}},
        {"wheel:0x10", std::nullopt, {invalid_digit}},
        {"wheel:--1", std::nullopt, {invalid_digit}},
        {"move:32767:-32768", event::Move{32767, -32768}},
        {"move:-0:+0", event::Move{0, 0}},
        {"move:0032767:1", event::Move{32767, 1}},
        {"move:32768:0", std::nullopt, {too_large}},
        {"move:-32769:0", std::nullopt, {too_small}},
        {"move:1.5:0", std::nullopt, {invalid_digit}},
        {"move:1:", std::nullopt, {empty_integer}},
        {"move::1", std::nullopt, {empty_integer}},
        // The first fault from the left decides, even past a later bad character.
        {"move:99999x:0", std::nullopt, {too_large}},
        {"move:1x99999:0", std::nullopt, {invalid_digit}},
        // dx is read before dy.
        {"move:x:99999", std::nullopt, {invalid_digit}},
        {"move:99999:x", std::nullopt, {too_large}},
    });
}

// Unlike key and pad names, mouse button names are case-sensitive and have no numeric form.
TEST(EventText, MouseButtons) {
    check({
        {"button:left:down", event::Button{0, true}},
        {"button:right:up", event::Button{1, false}},
        {"button:middle:down", event::Button{2, true}},
        {"button:Left:down", std::nullopt, {"unsupported mouse button 'Left'"}},
        {"button:0:down", std::nullopt, {"unsupported mouse button '0'"}},
        {"button::down", std::nullopt, {"unsupported mouse button ''"}},
        {"button:left:UP", std::nullopt, {bad_state}},
    });
}

// A name is tried first, ignoring case, with several spellings for some buttons. Other text is
// read as an unsigned 8-bit number, so 255 passes and 256 is too large. In down:down the first
// word is the D-pad button and the second the state.
TEST(EventText, PadButtons) {
    // The outer message for a bad button; the reason the text failed as a number follows it. A bad
    // state has no such wrapper and stands alone.
    const std::string unknown = "unknown gamepad button";
    check({
        {"pad-button:a:down", event::PadButton{0, true}},
        {"pad-button:B:up", event::PadButton{1, false}},
        {"pad-button:x:down", event::PadButton{2, true}},
        {"pad-button:y:down", event::PadButton{3, true}},
        {"pad-button:LB:down", event::PadButton{4, true}},
        {"pad-button:rb:down", event::PadButton{5, true}},
        {"pad-button:back:down", event::PadButton{6, true}},
        {"pad-button:select:down", event::PadButton{6, true}},
        {"pad-button:start:down", event::PadButton{7, true}},
        {"pad-button:ls:down", event::PadButton{8, true}},
        {"pad-button:LStick:down", event::PadButton{8, true}},
        {"pad-button:rs:down", event::PadButton{9, true}},
        {"pad-button:rstick:down", event::PadButton{9, true}},
        {"pad-button:up:down", event::PadButton{10, true}},
        {"pad-button:dpad-up:down", event::PadButton{10, true}},
        {"pad-button:down:down", event::PadButton{11, true}},
        {"pad-button:DPAD-DOWN:down", event::PadButton{11, true}},
        {"pad-button:left:down", event::PadButton{12, true}},
        {"pad-button:dpad-left:down", event::PadButton{12, true}},
        {"pad-button:right:down", event::PadButton{13, true}},
        {"pad-button:dpad-right:down", event::PadButton{13, true}},
        {"pad-button:14:down", event::PadButton{14, true}},
        {"pad-button:+7:up", event::PadButton{7, false}},
        // The text takes any byte; the encoder and the host refuse numbers above 31 later.
        {"pad-button:200:up", event::PadButton{200, false}},
        {"pad-button:255:up", event::PadButton{255, false}},
        {"pad-button:256:up", std::nullopt, {unknown, too_large}},
        {"pad-button:-1:up", std::nullopt, {unknown, invalid_digit}},
        {"pad-button::up", std::nullopt, {unknown, empty_integer}},
        {"pad-button:guide:up", std::nullopt, {unknown, invalid_digit}},
        // The name is examined before the state.
        {"pad-button:guide:sideways", std::nullopt, {unknown, invalid_digit}},
        {"pad-button:a:sideways", std::nullopt, {bad_state}},
    });
}

// Axes follow the button rules, with a signed 16-bit value in place of the state. Numbers past the
// named axes, such as 200, are still accepted as text.
TEST(EventText, PadAxes) {
    // Wraps faults in the axis part only. An empty or oversized value gives the bare number
    // message, and when both parts are bad, as in lz with 40000, the axis is the one reported.
    const std::string unknown = "unknown gamepad axis";
    check({
        {"pad-axis:lx:1", event::PadAxis{0, 1}},
        {"pad-axis:LY:-1", event::PadAxis{1, -1}},
        {"pad-axis:rx:0", event::PadAxis{2, 0}},
        {"pad-axis:ry:0", event::PadAxis{3, 0}},
        {"pad-axis:lt:32767", event::PadAxis{4, 32767}},
        {"pad-axis:rt:0", event::PadAxis{5, 0}},
        {"pad-axis:dpad-x:1", event::PadAxis{6, 1}},
        {"pad-axis:DPAD-Y:-32768", event::PadAxis{7, -32768}},
        {"pad-axis:200:5", event::PadAxis{200, 5}},
        {"pad-axis:lz:0", std::nullopt, {unknown, invalid_digit}},
        {"pad-axis:300:0", std::nullopt, {unknown, too_large}},
        {"pad-axis::0", std::nullopt, {unknown, empty_integer}},
        {"pad-axis:lx:", std::nullopt, {empty_integer}},
        {"pad-axis:lx:40000", std::nullopt, {too_large}},
        {"pad-axis:lz:40000", std::nullopt, {unknown, invalid_digit}},
    });
}

}  // namespace
}  // namespace kestrion::remote_input
