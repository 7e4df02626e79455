/*
 * Feeds sequences of sent events to HeldInput and compares the events that releases() returns to
 * undo them. The order of note_sent calls matters, because the releases come back with the latest
 * press first. Keys and buttons are undone by an up event, axes by a move to their rest value.
 */
#include <gtest/gtest.h>

#include <vector>

#include "protocol/remote_input/held_input.hpp"

namespace kestrion::remote_input {
namespace {

TEST(HeldInput, ReleasesWhatIsStillHeldMostRecentFirst) {
    const Key shift = Key::named(KeyKind::Shift);
    struct Case {
        const char* name;
        std::vector<InputEvent> sent;
        std::vector<InputEvent> releases;
    };
    // In the repeated press case, shift, button 2 and shift again leave shift as the newest entry,
    // so it is released before button 2 and only once. In the trigger case axis 5 is sent its rest
    // value and needs no release, while axis 4 at 0 must go back to -32768.
    const Case cases[] = {
        {"nothing sent", {}, {}},
        {"motion and wheel hold nothing", {event::Move{3, 4}, event::Wheel{-1}}, {}},
        {"released keys and buttons are let go already",
         {event::Key{shift, true}, event::Button{0, true}, event::Key{shift, false}, event::Button{0, false}},
         {}},
        {"every kind that can be held",
         {event::Key{shift, true}, event::Key{Key::letter(0), true}, event::Button{1, true},
          event::PadButton{4, true}, event::PadAxis{0, -1200}},
         {event::PadAxis{0, 0}, event::PadButton{4, false}, event::Button{1, false},
          event::Key{Key::letter(0), false}, event::Key{shift, false}}},
        {"a repeated press is held once, at its latest place",
         {event::Key{shift, true}, event::Button{2, true}, event::Key{shift, true}},
         {event::Key{shift, false}, event::Button{2, false}}},
        {"an axis back at rest holds nothing; a moved one holds its latest value once",
         {event::PadAxis{2, 255}, event::PadAxis{2, 0}, event::PadAxis{1, 7}, event::PadAxis{1, -7}},
         {event::PadAxis{1, 0}}},
        // 0 is a half-pressed trigger; a trigger rests at its lowest value.
        {"triggers rest at their lowest value",
         {event::PadAxis{4, 0}, event::PadAxis{5, -32768}, event::PadAxis{6, 1}},
         {event::PadAxis{6, 0}, event::PadAxis{4, -32768}}},
        {"keys of kinds without a parameter are one key whatever rides along",
         {event::Key{Key{KeyKind::Enter, 1}, true}, event::Key{Key{KeyKind::Enter, 2}, false}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own tracker, as anything still held would show up in the next case's
        // releases.
        HeldInput held;
        for (const auto& sent : c.sent) held.note_sent(sent);
        EXPECT_EQ(held.releases(), c.releases);
    }
}

}  // namespace
}  // namespace kestrion::remote_input
