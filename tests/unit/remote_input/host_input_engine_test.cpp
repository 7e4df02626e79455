/*
 * Drives HostInputEngine through a participant's whole stay: registration, numbered events, and
 * removal by disconnect or emergency_stop. Registration hands out the limited resources, which are
 * twelve places, four game pad slots and one mouse. handle then checks each event against the
 * participant's permissions, keyboard policy and last sequence number, and returns either the host
 * action or an error. Removal returns the actions that let go of what the participant held and
 * frees its resources for others. Many tests look at participants() afterwards, to show that a
 * refusal left the state as it was.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "protocol/remote_input/host_input_engine.hpp"

namespace kestrion::remote_input {
namespace {

using protocol::ControlPermissions;

// The number goes in the first byte, so a higher n also sorts later in byte order. The emergency
// stop test relies on this.
PublicKey controller_key(std::uint8_t n) {
    PublicKey key{};
    key[0] = n;
    key[31] = 0xC0;
    return key;
}

// The flags stand in the order keyboard, mouse, game pad.
constexpr ControlPermissions none{false, false, false};
constexpr ControlPermissions keyboard_only{true, false, false};
constexpr ControlPermissions mouse_only{false, true, false};
constexpr ControlPermissions gamepad_only{false, false, true};
constexpr ControlPermissions everything{true, true, true};

KeyboardPolicy full() { return KeyboardPolicy{KeyboardPolicy::Full{}}; }
KeyboardPolicy safe(bool allow_enter = false) { return KeyboardPolicy{KeyboardPolicy::Safe{allow_enter}}; }

InputEvent press(Key key) { return event::Key{key, true}; }
InputEvent release(Key key) { return event::Key{key, false}; }

// An engine with participants 1..count registered with `permissions`.
HostInputEngine engine_with(std::uint8_t count, ControlPermissions permissions = keyboard_only) {
    HostInputEngine engine;
    for (std::uint8_t i = 1; i <= count; ++i) {
        // EXPECT is used because ASSERT returns without a value and so cannot appear in a function
        // that returns an engine. Permissions with the mouse work for a count of 1 only, and those
        // with the game pad for up to 4.
        EXPECT_TRUE(engine.register_participant(controller_key(i), permissions, full()));
    }
    return engine;
}

// Gives nullopt on success, and the participant then stays registered, so a call that is expected
// to succeed also changes the engine for the lines after it.
std::optional<InputError> register_error(HostInputEngine& engine, std::uint8_t who, ControlPermissions permissions) {
    const auto result = engine.register_participant(controller_key(who), permissions, full());
    if (result) return std::nullopt;
    return result.error();
}

TEST(HostInputEngineRegister, ChecksInOrder) {
    struct Case {
        const char* what;
        std::uint8_t registered;            // participants 1..n with keyboard only
        ControlPermissions first_permissions;  // participant 1's permissions instead, when registered
        std::uint8_t who;
        ControlPermissions permissions;
        std::optional<InputError> error;
    };
    // Several cases break two rules at once, and the expected error shows which check runs first:
    // permission, then duplicate, then capacity, then mouse. For example, participant 13 asks for
    // the mouse that participant 1 holds while twelve are registered, and gets Capacity, not
    // MouseInUse.
    const std::vector<Case> cases = {
        {"no permission, fresh", 0, keyboard_only, 1, none, InputError::PermissionDenied},
        {"no permission, already registered", 1, keyboard_only, 1, none, InputError::PermissionDenied},
        {"no permission, engine full", 12, keyboard_only, 13, none, InputError::PermissionDenied},
        {"duplicate, engine full", 12, keyboard_only, 5, keyboard_only, InputError::DuplicateParticipant},
        {"duplicate", 1, keyboard_only, 1, keyboard_only, InputError::DuplicateParticipant},
        {"thirteenth", 12, keyboard_only, 13, keyboard_only, InputError::Capacity},
        {"thirteenth asking for the taken mouse", 12, mouse_only, 13, mouse_only, InputError::Capacity},
        {"mouse taken, pad also asked", 1, everything, 2, everything, InputError::MouseInUse},
        {"mouse taken", 1, mouse_only, 2, mouse_only, InputError::MouseInUse},
        {"twelfth", 11, keyboard_only, 12, everything, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostInputEngine engine;
        for (std::uint8_t i = 1; i <= c.registered; ++i) {
            // Only participant 1 may get other permissions; the rest are keyboard only, so that
            // filling the engine uses up no mouse or game pad slot.
            ASSERT_TRUE(engine.register_participant(controller_key(i), i == 1 ? c.first_permissions : keyboard_only,
                                                    full()));
        }
        const auto before = engine.participants().size();
        const auto error = register_error(engine, c.who, c.permissions);
        EXPECT_EQ(error, c.error);
        // A refused registration must not leave a partial entry behind.
        if (c.error) {
            EXPECT_EQ(engine.participants().size(), before);
        }
    }
}

TEST(HostInputEngineRegister, GamepadSlotsAndMouseAreFreedOnLeave) {
    HostInputEngine engine;
    for (std::uint8_t i = 1; i <= 4; ++i) {
        const auto slot = engine.register_participant(controller_key(i), gamepad_only, full());
        // The result has two layers: the outer one tells whether the participant was admitted, the
        // inner optional whether it got a slot. Slots are handed out from 0, so participant 1 gets
        // slot 0 and participant 4 gets slot 3.
        ASSERT_TRUE(slot);
        EXPECT_EQ(*slot, std::optional<std::uint8_t>(i - 1));
    }
    EXPECT_EQ(register_error(engine, 5, gamepad_only), InputError::NoGamepadAvailable);
    // Without the game pad a controller is admitted, without a slot, while all four are taken.
    const auto keyboard_slot = engine.register_participant(controller_key(6), keyboard_only, full());
    ASSERT_TRUE(keyboard_slot);
    EXPECT_EQ(*keyboard_slot, std::nullopt);
    EXPECT_FALSE(engine.participants().at(controller_key(6)).gamepad_slot);

    // Participant 2 holds slot 1, so its departure resets pad 1. That is then the one free slot,
    // and participant 5, refused above, receives it.
    EXPECT_EQ(engine.disconnect(controller_key(2)), std::vector<HostAction>{action::PadReset{1}});
    const auto reused = engine.register_participant(controller_key(5), gamepad_only, full());
    ASSERT_TRUE(reused);
    EXPECT_EQ(*reused, std::optional<std::uint8_t>(1));

    ASSERT_TRUE(engine.register_participant(controller_key(7), mouse_only, full()));
    EXPECT_EQ(engine.mouse_owner(), controller_key(7));
    EXPECT_EQ(register_error(engine, 8, mouse_only), InputError::MouseInUse);
    // The disconnect must clear the mouse owner, or participant 8 would be refused again below.
    engine.disconnect(controller_key(7));
    EXPECT_FALSE(engine.mouse_owner());
    EXPECT_EQ(register_error(engine, 8, mouse_only), std::nullopt);
}

// A case sets either error or action. An accepted case must give its action, because the test
// dereferences it without a check.
struct HandleCase {
    const char* what;
    ControlPermissions permissions;
    KeyboardPolicy policy;
    InputEvent event;
    std::optional<InputError> error;  // none: accepted
    std::optional<HostAction> action = std::nullopt;
};

TEST(HostInputEngineHandle, ChecksInOrderPerEvent) {
    const Key a = Key::letter(0);
    // Where an event breaks two rules, the expected error fixes the order. A pad number out of
    // range is malformed even for a participant without a pad, so button 32 gives MalformedEvent
    // while button 31, the highest valid one, gives PermissionDenied. For axes the limit lies
    // between 7 and 8. A missing keyboard permission is reported before a key that the policy
    // refuses.
    const std::vector<HandleCase> cases = {
        {"key without keyboard", mouse_only, full(), press(a), InputError::PermissionDenied},
        {"key refused by policy, no keyboard either", mouse_only, safe(), press(Key::named(KeyKind::Tab)),
         InputError::PermissionDenied},
        {"key refused by policy", keyboard_only, safe(), press(Key::named(KeyKind::Tab)), InputError::KeyDenied},
        {"release refused by policy", keyboard_only, safe(), release(Key::named(KeyKind::Tab)), InputError::KeyDenied},
        {"key", keyboard_only, safe(), press(a), std::nullopt, action::Key{a, true}},
        {"release of a key not held", keyboard_only, safe(), release(a), std::nullopt, action::Key{a, false}},
        {"move without mouse", keyboard_only, full(), event::Move{1, 2}, InputError::PermissionDenied},
        {"button without mouse", gamepad_only, full(), event::Button{0, true}, InputError::PermissionDenied},
        {"wheel without mouse", keyboard_only, full(), event::Wheel{3}, InputError::PermissionDenied},
        {"move", mouse_only, full(), event::Move{-5, 7}, std::nullopt, action::Move{-5, 7}},
        {"button", mouse_only, full(), event::Button{2, true}, std::nullopt, action::Button{2, true}},
        {"wheel", mouse_only, full(), event::Wheel{-120}, std::nullopt, action::Wheel{-120}},
        {"pad button 32 without pad", keyboard_only, full(), event::PadButton{32, true}, InputError::MalformedEvent},
        {"pad axis 8 without pad", keyboard_only, full(), event::PadAxis{8, 1}, InputError::MalformedEvent},
        {"pad button without pad", keyboard_only, full(), event::PadButton{31, true}, InputError::PermissionDenied},
        {"pad axis without pad", mouse_only, full(), event::PadAxis{7, 1}, InputError::PermissionDenied},
        {"pad button", gamepad_only, full(), event::PadButton{31, true}, std::nullopt, action::PadButton{0, 31, true}},
        {"pad axis", gamepad_only, full(), event::PadAxis{7, -32768}, std::nullopt,
         action::PadAxis{0, 7, -32768}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostInputEngine engine;
        // A sole participant with the game pad permission gets slot 0, which is the first number
        // in the expected pad actions.
        ASSERT_TRUE(engine.register_participant(controller_key(1), c.permissions, c.policy));
        const auto result = engine.handle(controller_key(1), 0, c.event);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(input_error_name(result.error()), input_error_name(*c.error));
            // A refused first event leaves the sequence unset. That differs from 0, which is a
            // valid first number and is stored when the event is accepted.
            EXPECT_FALSE(engine.participants().at(controller_key(1)).last_sequence);
        } else {
            ASSERT_TRUE(result) << input_error_name(result.error());
            EXPECT_EQ(*result, *c.action);
            EXPECT_EQ(engine.participants().at(controller_key(1)).last_sequence, 0u);
        }
    }
}

TEST(HostInputEngineHandle, UnknownBeforeReplayBeforeEverythingElse) {
    HostInputEngine engine = engine_with(1);
    // Participant 9 was never registered, so there is no sequence number to compare with, and the
    // lookup has to fail first.
    const auto unknown = engine.handle(controller_key(9), 0, press(Key::letter(0)));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), InputError::UnknownParticipant);

    // The first number need not be 0. Once 5 is accepted, only numbers above 5 can follow.
    ASSERT_TRUE(engine.handle(controller_key(1), 5, press(Key::letter(0))));
    // A stale number is a replay even for an event that would be refused for another reason.
    const auto stale = engine.handle(controller_key(1), 5, event::PadButton{40, true});
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error(), InputError::Replay);
    const auto lower = engine.handle(controller_key(1), 4, press(Key::letter(1)));
    ASSERT_FALSE(lower);
    EXPECT_EQ(lower.error(), InputError::Replay);
}

TEST(HostInputEngineHandle, RefusedEventsChangeNothing) {
    HostInputEngine engine;
    ASSERT_TRUE(engine.register_participant(controller_key(1), keyboard_only, safe()));
    ASSERT_TRUE(engine.handle(controller_key(1), 3, press(Key::letter(0))));
    // The sequence jumps from 3 to 7, which is allowed; the refusal comes from the safe policy.
    // Both the last number and the held keys must stay as the first press left them.
    const auto refused = engine.handle(controller_key(1), 7, press(Key::named(KeyKind::Escape)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), InputError::KeyDenied);
    EXPECT_EQ(engine.participants().at(controller_key(1)).last_sequence, 3u);
    EXPECT_EQ(engine.participants().at(controller_key(1)).held_keys, std::set<Key>{Key::letter(0)});
    // Number 7 was not used up by the refusal.
    EXPECT_TRUE(engine.handle(controller_key(1), 7, press(Key::letter(1))));
}

TEST(HostInputEngineHandle, SafePolicyWithoutEnterRefusesTheRest) {
    HostInputEngine engine;
    ASSERT_TRUE(engine.register_participant(controller_key(1), keyboard_only, safe()));
    std::vector<Key> refused = {Key::named(KeyKind::Enter), Key::named(KeyKind::Escape), Key::named(KeyKind::Tab),
                                Key::named(KeyKind::Alt),   Key::named(KeyKind::Ctrl),   Key::named(KeyKind::Shift),
                                Key::named(KeyKind::Super)};
    for (std::uint8_t f = 1; f <= 24; ++f) refused.push_back(Key::function(f));
    // Refused events do not use up their number, but counting on keeps each attempt fresh in any
    // case, so KeyDenied can come only from the policy and never from the replay check.
    std::uint64_t sequence = 0;
    for (const Key& key : refused) {
        // Releases are refused as well as presses: the policy looks at the key, not at its
        // direction.
        for (bool down : {true, false}) {
            const auto result = engine.handle(controller_key(1), sequence++, event::Key{key, down});
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), InputError::KeyDenied);
        }
    }
}

TEST(HostInputEngineHandle, AtMost32HeldKeys) {
    HostInputEngine engine = engine_with(1);
    std::uint64_t sequence = 0;
    std::vector<Key> keys;
    // 26 letters and 6 digits make exactly 32 distinct keys, the most one participant may hold.
    for (std::uint8_t i = 0; i < 26; ++i) keys.push_back(Key::letter(i));
    for (std::uint8_t i = 0; i < 6; ++i) keys.push_back(Key::digit(i));
    for (const Key& key : keys) ASSERT_TRUE(engine.handle(controller_key(1), sequence++, press(key)));
    const auto thirty_third = engine.handle(controller_key(1), sequence++, press(Key::digit(6)));
    ASSERT_FALSE(thirty_third);
    EXPECT_EQ(thirty_third.error(), InputError::TooManyHeldKeys);
    EXPECT_EQ(engine.participants().at(controller_key(1)).held_keys.size(), 32u);
    // The limit applies to keys that would be added to the set. Pressing one that is already held
    // adds nothing, so it passes even when the set is full.
    EXPECT_TRUE(engine.handle(controller_key(1), sequence++, press(keys[10])));    // held again: accepted
    EXPECT_TRUE(engine.handle(controller_key(1), sequence++, release(Key::digit(9))));  // not held: accepted
    // This brings the count from 32 to 31, which makes room for the digit 6 that was refused
    // above.
    EXPECT_TRUE(engine.handle(controller_key(1), sequence++, release(keys[0])));
    EXPECT_TRUE(engine.handle(controller_key(1), sequence++, press(Key::digit(6))));
}

TEST(HostInputEngineDisconnect, ReleasesInKeyOrderThenButtonsThenPad) {
    HostInputEngine engine;
    // These two take slots 0 and 1, so the participant under test gets slot 2 and a reset of the
    // wrong pad would be noticed.
    for (std::uint8_t i = 1; i <= 2; ++i) ASSERT_TRUE(engine.register_participant(controller_key(i), gamepad_only, full()));
    ASSERT_TRUE(engine.register_participant(controller_key(3), everything, full()));
    ASSERT_EQ(engine.participants().at(controller_key(3)).gamepad_slot, 2);
    const PublicKey host_user = controller_key(3);
    std::uint64_t sequence = 0;
    // Keys are pressed as shift, letter, left but expected back as letter, left, shift: the engine
    // releases in the sort order of Key, not in order of pressing. Buttons behave the same way,
    // with 2 pressed before 0 and released after it.
    ASSERT_TRUE(engine.handle(host_user, sequence++, press(Key::named(KeyKind::Shift))));
    ASSERT_TRUE(engine.handle(host_user, sequence++, press(Key::letter(0))));
    ASSERT_TRUE(engine.handle(host_user, sequence++, press(Key::named(KeyKind::Left))));
    ASSERT_TRUE(engine.handle(host_user, sequence++, event::Button{2, true}));
    ASSERT_TRUE(engine.handle(host_user, sequence++, event::Button{0, true}));
    ASSERT_TRUE(engine.handle(host_user, sequence++, event::Button{1, true}));
    // Button 1 is let go here, so it must be missing from the releases below.
    ASSERT_TRUE(engine.handle(host_user, sequence++, event::Button{1, false}));
    const std::vector<HostAction> expected = {
        action::Key{Key::letter(0), false}, action::Key{Key::named(KeyKind::Left), false},
        action::Key{Key::named(KeyKind::Shift), false}, action::Button{0, false}, action::Button{2, false},
        action::PadReset{2}};
    // The pad reset comes last and is issued although no pad event was sent; holding the slot is
    // enough.
    EXPECT_EQ(engine.disconnect(host_user), expected);
    EXPECT_FALSE(engine.mouse_owner());
    // A second disconnect finds no participant and returns no actions, so calling it twice does no
    // harm.
    EXPECT_TRUE(engine.disconnect(host_user).empty());
}

TEST(HostInputEngineDisconnect, EmergencyStopInKeyOrder) {
    HostInputEngine engine;
    EXPECT_TRUE(engine.emergency_stop().empty());
    // Registered out of order; stopped in ascending byte order of the keys.
    for (std::uint8_t who : {3, 1, 2}) {
        // The mouse is left out because it can have only one owner, and the second registration
        // would be refused.
        ASSERT_TRUE(engine.register_participant(controller_key(who), ControlPermissions{true, false, true}, full()));
        ASSERT_TRUE(engine.handle(controller_key(who), 0, press(Key::digit(who))));
    }
    // Slots follow the order of registration, so participants 3, 1 and 2 hold slots 0, 1 and 2,
    // while the stop goes through participants 1, 2 and 3. The resets therefore name pads 1, 2 and
    // 0. Each participant's keys are released before its pad is reset.
    const std::vector<HostAction> expected = {
        action::Key{Key::digit(1), false}, action::PadReset{1},
        action::Key{Key::digit(2), false}, action::PadReset{2},
        action::Key{Key::digit(3), false}, action::PadReset{0}};
    EXPECT_EQ(engine.emergency_stop(), expected);
    EXPECT_TRUE(engine.participants().empty());
    EXPECT_FALSE(engine.mouse_owner());
    // The stop removes the participants as well as releasing their input, so a late disconnect has
    // nothing left to do.
    EXPECT_TRUE(engine.disconnect(controller_key(1)).empty());
    EXPECT_TRUE(engine.emergency_stop().empty());
}

}  // namespace
}  // namespace kestrion::remote_input
