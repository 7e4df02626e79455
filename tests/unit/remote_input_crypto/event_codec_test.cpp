/*
 * Pins the byte encoding of input events in both directions. Fixed examples and a walk through the
 * whole key table are encoded and decoded again, then values without an encoding and malformed
 * byte strings must be refused. An encoding is a tag byte followed by fields of fixed size, so the
 * tag settles the exact length: 5 bytes for Move, 4 for PadAxis and 3 for the others.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "protocol/remote_input_crypto/event_codec.hpp"

namespace kestrion::remote_input {
namespace {

// Returns an empty result when the event has no encoding. The expected bytes in these tests are
// not empty, so a refusal shows up as a mismatch.
Bytes encoded(const InputEvent& event) {
    const auto encoding = encode_event(event);
    if (!encoding) return {};
    return Bytes(encoding->view().begin(), encoding->view().end());
}

TEST(EventCodec, EncodingsOfEachEvent) {
    struct Case {
        InputEvent event;
        Bytes bytes;
    };
    // Numbers are big-endian two's complement: Move{-1, 256} becomes FF FF 01 00 after its tag,
    // and a wheel step of -120 becomes FF 88. Function key 24 has code 44 + 23 = 67, which is
    // 0x43.
    const std::vector<Case> cases = {
        {event::Key{Key::letter(25), true}, {0x00, 0x19, 0x01}},
        {event::Key{Key::function(24), false}, {0x00, 0x43, 0x00}},
        {event::Move{-1, 256}, {0x01, 0xFF, 0xFF, 0x01, 0x00}},
        {event::Move{-32768, 32767}, {0x01, 0x80, 0x00, 0x7F, 0xFF}},
        {event::Wheel{-120}, {0x03, 0xFF, 0x88}},
        {event::PadAxis{7, 8192}, {0x05, 0x07, 0x20, 0x00}},
        {event::Button{2, true}, {0x02, 0x02, 0x01}},
        {event::PadButton{31, false}, {0x04, 0x1F, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(encoded(c.event), c.bytes);
        EXPECT_EQ(decode_event(c.bytes), c.event);
    }
}

TEST(EventCodec, EveryKeyCode) {
    // A run of consecutive codes: keys[i] has the code first_code + i.
    struct Range {
        std::uint8_t first_code;
        std::vector<Key> keys;
    };
    std::vector<Range> ranges;
    // The runs must join without a gap: letters take 0 to 25, digits 26 to 35, and function keys
    // 44 to 67.
    Range letters{0, {}}, digits{26, {}}, functions{44, {}};
    for (std::uint8_t i = 0; i < 26; ++i) letters.keys.push_back(Key::letter(i));
    for (std::uint8_t i = 0; i < 10; ++i) digits.keys.push_back(Key::digit(i));
    // Function keys count from 1, unlike letters and digits, so key 1 gets code 44.
    for (std::uint8_t i = 1; i <= 24; ++i) functions.keys.push_back(Key::function(i));
    ranges = {letters,
              digits,
              {36, {Key::named(KeyKind::Up), Key::named(KeyKind::Down), Key::named(KeyKind::Left),
                    Key::named(KeyKind::Right)}},
              {40, {Key::named(KeyKind::Space), Key::named(KeyKind::Enter), Key::named(KeyKind::Escape),
                    Key::named(KeyKind::Tab)}},
              functions,
              {68, {Key::named(KeyKind::Alt), Key::named(KeyKind::Ctrl), Key::named(KeyKind::Shift),
                    Key::named(KeyKind::Super)}}};
    int covered = 0;
    for (const auto& range : ranges) {
        for (std::size_t i = 0; i < range.keys.size(); ++i) {
            const auto code = static_cast<std::uint8_t>(range.first_code + i);
            SCOPED_TRACE(::testing::Message() << "code " << int(code));
            const Bytes bytes{0x00, code, 0x01};
            EXPECT_EQ(encoded(event::Key{range.keys[i], true}), bytes);
            // Decoding must give back the same key, so two different keys sharing one code could
            // not both pass.
            EXPECT_EQ(decode_event(bytes), InputEvent(event::Key{range.keys[i], true}));
            ++covered;
        }
    }
    // 26 letters, 10 digits, 4 arrows, 4 editing keys, 24 function keys and 4 modifiers fill codes
    // 0 to 71. The count also catches a run that was accidentally left empty.
    EXPECT_EQ(covered, 72);
    // A stray parameter on a key that has none does not change its code.
    EXPECT_EQ(encoded(event::Key{Key{KeyKind::Enter, 200}, true}), (Bytes{0x00, 41, 0x01}));
}

TEST(EventCodec, EventsWithoutEncoding) {
    // Each value lies just outside its range. Function keys are tried at both ends, because 0 is
    // invalid for them as well as 25.
    const std::vector<InputEvent> events = {
        event::Key{Key::letter(26), true}, event::Key{Key::digit(10), true},
        event::Key{Key::function(0), true}, event::Key{Key::function(25), true},
        event::PadButton{32, true},        event::PadAxis{8, 0},
    };
    for (const auto& event : events) {
        SCOPED_TRACE(::testing::PrintToString(event.index()));
        EXPECT_FALSE(encode_event(event));
    }
}

TEST(EventCodec, StrictDecoding) {
    // The unknown tag 6 comes with 3 and with 5 bytes, lengths that are right for other tags, so
    // the tag itself has to be rejected. Six bytes are more than the longest encoding, Move with
    // 5.
    const std::vector<Bytes> refused = {
        {},
        {0x00},
        {0x00, 0x19},
        {0x00, 72, 0x01},          // key code past the table
        {0x00, 255, 0x00},
        {0x00, 0x19, 0x02},        // down byte other than 0 or 1
        {0x00, 0x19, 0x01, 0x00},  // right tag, wrong length
        {0x01, 0x00, 0x00, 0x00},  // Move needs 5 bytes
        {0x01, 0x00, 0x00},
        {0x02, 0x03, 0x01},        // mouse button 3
        {0x02, 0x00, 0x02},
        {0x03, 0x00, 0x00, 0x00},  // Wheel needs 3 bytes
        {0x04, 0x20, 0x01},        // pad button 32
        {0x04, 0x00, 0x02},
        {0x05, 0x08, 0x00, 0x00},  // pad axis 8
        {0x05, 0x00, 0x00},
        {0x05, 0x00, 0x00, 0x00, 0x00},
        {0x06, 0x00, 0x00},        // unknown tag
        {0x06, 0x00, 0x00, 0x00, 0x00},
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    };
    for (const auto& bytes : refused) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        EXPECT_FALSE(decode_event(bytes));
    }
}

}  // namespace
}  // namespace kestrion::remote_input
