/*
 * Holds input_event_text to its contract from three sides: a generated set of events is written
 * and parsed back, a table fixes the exact spelling of chosen events, and events without a
 * spelling must throw. The round trip gives breadth but would still pass if writer and parser
 * shared a wrong spelling, which is why the table compares against literal text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "protocol/remote_input/event_text.hpp"

namespace kestrion::remote_input {
namespace {

// Every event the text form can name, of every kind; the writer's line must read back as the event.
std::vector<InputEvent> every_nameable_event() {
    std::vector<InputEvent> events;
    std::vector<Key> keys;
    for (std::uint8_t i = 0; i < letter_count; ++i) keys.push_back(Key::letter(i));
    for (std::uint8_t i = 0; i < digit_count; ++i) keys.push_back(Key::digit(i));
    // Function keys are absent here because input_event_text throws for them, as the refusal test
    // below expects.
    for (const auto kind : {KeyKind::Up, KeyKind::Down, KeyKind::Left, KeyKind::Right, KeyKind::Space,
                            KeyKind::Enter, KeyKind::Escape, KeyKind::Tab, KeyKind::Alt, KeyKind::Ctrl,
                            KeyKind::Shift, KeyKind::Super}) {
        keys.push_back(Key::named(kind));
    }
    constexpr auto low = std::numeric_limits<std::int16_t>::min();
    constexpr auto high = std::numeric_limits<std::int16_t>::max();
    for (const bool down : {true, false}) {
        for (const auto& key : keys) events.push_back(event::Key{key, down});
        for (std::uint8_t button = 0; button <= 2; ++button) events.push_back(event::Button{button, down});
        // The counter is wider than the button number: a std::uint8_t would wrap from 255 to 0 and
        // the loop would never end.
        for (unsigned button = 0; button <= std::numeric_limits<std::uint8_t>::max(); ++button) {
            events.push_back(event::PadButton{static_cast<std::uint8_t>(button), down});
        }
    }
    for (const std::int16_t value : {low, std::int16_t{-1}, std::int16_t{0}, std::int16_t{1}, high}) {
        // The arithmetic runs in int, so negating -32768 does not overflow: it yields 16384, and
        // 32767 yields -16383, both of which fit the cast.
        events.push_back(event::Move{value, static_cast<std::int16_t>(-value / 2)});
        events.push_back(event::Wheel{value});
        // Steps of 3 sample the axis numbers and still reach both ends, since 255 is 3 * 85.
        for (unsigned axis = 0; axis <= std::numeric_limits<std::uint8_t>::max(); axis += 3) {
            events.push_back(event::PadAxis{static_cast<std::uint8_t>(axis), value});
        }
    }
    return events;
}

TEST(EventTextWriter, EveryEventReadsBackAsItself) {
    for (const auto& event : every_nameable_event()) {
        const std::string text = input_event_text(event);
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_input_event(text), event);
    }
}

TEST(EventTextWriter, WritesTheCanonicalForm) {
    struct Case {
        InputEvent event;
        std::string text;
    };
    // Letters count from 0, so 22 is w. Pad buttons and axes without a name fall back to their
    // decimal number: button 10 becomes up, while button 14 stays 14.
    const Case cases[] = {
        {event::Key{Key::letter(22), true}, "key:w:down"},
        {event::Key{Key::digit(9), false}, "key:9:up"},
        {event::Key{Key::named(KeyKind::Shift), true}, "key:shift:down"},
        // The parameter of a kind without one is no part of the key.
        {event::Key{Key{KeyKind::Enter, 7}, false}, "key:enter:up"},
        {event::Move{10, -4}, "move:10:-4"},
        {event::Move{-32768, 32767}, "move:-32768:32767"},
        {event::Button{0, false}, "button:left:up"},
        {event::Button{2, true}, "button:middle:down"},
        {event::Wheel{-120}, "wheel:-120"},
        {event::PadButton{6, true}, "pad-button:back:down"},
        {event::PadButton{8, false}, "pad-button:ls:up"},
        {event::PadButton{10, true}, "pad-button:up:down"},
        {event::PadButton{14, true}, "pad-button:14:down"},
        {event::PadButton{200, false}, "pad-button:200:up"},
        {event::PadAxis{0, 1200}, "pad-axis:lx:1200"},
        {event::PadAxis{7, -1}, "pad-axis:dpad-y:-1"},
        {event::PadAxis{9, 0}, "pad-axis:9:0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(input_event_text(c.event), c.text);
    }
}

TEST(EventTextWriter, RefusesWhatTheTextFormCannotName) {
    EXPECT_ANY_THROW(input_event_text(event::Key{Key::function(1), true}));
    // letter_count is the first letter index out of range, just as 3 on the next line is the first
    // button past left, right and middle.
    EXPECT_ANY_THROW(input_event_text(event::Key{Key::letter(letter_count), true}));
    EXPECT_ANY_THROW(input_event_text(event::Button{3, true}));
}

}  // namespace
}  // namespace kestrion::remote_input
