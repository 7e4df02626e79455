// The controls of one remote-access request in every direction, status and worker-slot state.

#include <gtest/gtest.h>

#include <string>

#include "gui/views/request_group_plan.hpp"

namespace kestrion::gui {
namespace {

using protocol::ControlPermissions;

// The three flags read keyboard, mouse, gamepad, and the label keeps that order whichever are set.
// A flag that is off leaves no gap or stray comma, so {true, false, true} gives "keyboard,
// gamepad", and no flags at all give an empty string.
TEST(PermissionLabel, NamesInFixedOrder) {
    const std::pair<ControlPermissions, const char*> cases[] = {
        {{true, true, true}, "keyboard, mouse, gamepad"},
        {{false, true, false}, "mouse"},
        {{true, false, true}, "keyboard, gamepad"},
        {{false, true, true}, "mouse, gamepad"},
        {{false, false, false}, ""},
    };
    for (const auto& [permissions, expected] : cases) EXPECT_EQ(permission_label(permissions), expected);
}

// While nothing is granted the requested set stands in for the grant; once a grant is set, the
// request no longer counts.
TEST(EffectivePermissions, GrantWinsOverRequest) {
    protocol::RemoteAccessRequest request;
    request.requested = {true, true, false};
    EXPECT_EQ(permission_label(effective_permissions(request)), "keyboard, mouse");
    // A grant with every flag off is still a grant. The label must turn empty here; falling back
    // to the request would show "keyboard, mouse" for rights that were not given.
    request.granted = ControlPermissions{false, false, false};
    EXPECT_EQ(permission_label(effective_permissions(request)), "");
}

// Each button carries the whole set that stays after it is pressed, not just the kind it takes
// away. From all three, "Revoke mouse" leaves {true, false, true}, which the label shows as
// "keyboard, gamepad".
TEST(Revocations, OneButtonPerGrantedKindLeavingTheOthers) {
    const auto all = revocations({true, true, true});
    // Asserted rather than expected, because the lines below index the list and would read past
    // its end if it were shorter.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_STREQ(all[0].label, "Revoke keyboard");
    EXPECT_STREQ(all[1].label, "Revoke mouse");
    EXPECT_STREQ(all[2].label, "Revoke gamepad");
    EXPECT_EQ(permission_label(all[0].remaining), "mouse, gamepad");
    EXPECT_EQ(permission_label(all[1].remaining), "keyboard, gamepad");
    EXPECT_EQ(permission_label(all[2].remaining), "keyboard, mouse");

    const auto keyboard = revocations({true, false, false});
    ASSERT_EQ(keyboard.size(), 1u);
    EXPECT_STREQ(keyboard[0].label, "Revoke keyboard");
    // Revoking the only granted kind leaves an empty set, and an empty set offers no button at
    // all.
    EXPECT_EQ(permission_label(keyboard[0].remaining), "");
    EXPECT_TRUE(revocations({}).empty());
}

// The first argument is the request that the worker runs for, or nothing when no worker runs; the
// second is the request being drawn.
TEST(SlotUse, ByRequestId) {
    const Uuid a = *Uuid::parse("00000000-0000-4000-8000-00000000000a");
    const Uuid b = *Uuid::parse("00000000-0000-4000-8000-00000000000b");
    EXPECT_EQ(slot_use(std::nullopt, a), SlotUse::empty);
    EXPECT_EQ(slot_use(a, a), SlotUse::this_request);
    EXPECT_EQ(slot_use(b, a), SlotUse::other_request);
}

// One letter per control, so a table row reads across:
//   P permission boxes, E end session, host/sender/video: - none, S start, X stop, D share direct address,
//   F find host.
std::string summary(const RequestGroupPlan& plan) {
    // A control that is neither start nor stop reads as '-', so a worker with no button still
    // takes up its column.
    const auto worker = [](WorkerControl control) {
        return control == WorkerControl::start ? 'S' : control == WorkerControl::stop ? 'X' : '-';
    };
    // The order of these lines is the column order of the expected strings, always seven
    // characters. ".ESD.-S" reads: no permission boxes, end session, start host, share address, no
    // find host, no sender control, start stream. The revoke buttons have no column, so the tests
    // check them on the plan itself.
    std::string text;
    text += plan.choose_permissions ? 'P' : '.';
    text += plan.end_session ? 'E' : '.';
    text += worker(plan.input_host);
    text += plan.share_direct_address ? 'D' : '.';
    text += plan.find_host ? 'F' : '.';
    text += worker(plan.input_sender);
    text += worker(plan.game_stream);
    return text;
}

TEST(RequestGroupPlan, EveryDirectionStatusSlotAndServer) {
    struct Case {
        bool incoming;
        const char* status;
        SlotUse slots;   // the same use for all three workers
        bool server;
        const char* expected;
    };
    using enum SlotUse;
    const Case cases[] = {
        // incoming pending: only the permission choice, whatever the slots and the server
        {true, "pending", empty, true, "P.-..--"},
        {true, "pending", this_request, false, "P.-..--"},
        {true, "pending", other_request, true, "P.-..--"},
        // outgoing pending: nothing
        {false, "pending", empty, true, "..-..--"},
        {false, "pending", this_request, false, "..-..--"},
        {false, "pending", other_request, true, "..-..--"},
        // incoming accepted: end, host, direct address (with a server), stream game
        {true, "accepted", empty, true, ".ESD.-S"},
        {true, "accepted", empty, false, ".ES..-S"},
        {true, "accepted", this_request, true, ".EXD.-X"},
        {true, "accepted", this_request, false, ".EX..-X"},
        {true, "accepted", other_request, true, ".E-D.--"},
        {true, "accepted", other_request, false, ".E-..--"},
        // outgoing accepted: end, find host (with a server), sender, watch game
        {false, "accepted", empty, true, ".E-.FSS"},
        {false, "accepted", empty, false, ".E-..SS"},
        {false, "accepted", this_request, true, ".E-.FXX"},
        {false, "accepted", this_request, false, ".E-..XX"},
        {false, "accepted", other_request, true, ".E-.F--"},
        {false, "accepted", other_request, false, ".E-..--"},
        // other statuses, compared exactly: nothing
        {true, "rejected", empty, true, "..-..--"},
        {true, "Accepted", empty, true, "..-..--"},
        {false, "revoked", this_request, true, "..-..--"},
        {true, "", empty, true, "..-..--"},
    };
    // The request carries only a status, as the slot uses are passed in ready-made and no id has
    // to match. The message names direction, status, slots and server, since the two strings alone
    // would not tell which row failed.
    for (const auto& c : cases) {
        protocol::RemoteAccessRequest request;
        request.status = c.status;
        const auto plan = request_group_plan(request, c.incoming, {c.slots, c.slots, c.slots}, c.server);
        EXPECT_EQ(summary(plan), c.expected) << (c.incoming ? "incoming " : "outgoing ") << c.status << " slots "
                                             << static_cast<int>(c.slots) << (c.server ? " server" : " no server");
        EXPECT_TRUE(plan.revoke.empty());   // nothing granted in these rows
    }
}

// The slots are given in the order host, sender, game stream. The table above always sets them
// alike, so only this test would notice one worker's slot deciding another's control.
TEST(RequestGroupPlan, SlotsAreJudgedEachOnItsOwn) {
    protocol::RemoteAccessRequest request;
    request.status = "accepted";
    // Host runs for another request, the game stream for this one.
    const auto plan = request_group_plan(request, true, {SlotUse::other_request, SlotUse::empty, SlotUse::this_request},
                                         true);
    // The host's '-' comes from its slot being taken by another request, and the 'X' from the
    // stream serving this one. The sender's slot is free, yet it also reads '-', because an
    // incoming request offers no sender.
    EXPECT_EQ(summary(plan), ".E-D.-X");
}

TEST(RequestGroupPlan, RevokeOnlyForIncomingAcceptedWithAGrant) {
    protocol::RemoteAccessRequest request;
    request.status = "accepted";
    request.requested = {true, true, true};
    // All three kinds are requested here, so buttons built from the request instead of the grant
    // would show up as three.
    EXPECT_TRUE(request_group_plan(request, true, {}, true).revoke.empty());   // accepted, nothing granted yet

    request.granted = ControlPermissions{true, false, false};
    const auto incoming = request_group_plan(request, true, {}, true);
    ASSERT_EQ(incoming.revoke.size(), 1u);
    EXPECT_STREQ(incoming.revoke[0].label, "Revoke keyboard");
    // The same grant seen from the outgoing side gives no button: only the side that is being
    // controlled can revoke.
    EXPECT_TRUE(request_group_plan(request, false, {}, true).revoke.empty());

    // The grant stays set, so the status alone takes the button away.
    request.status = "pending";
    EXPECT_TRUE(request_group_plan(request, true, {}, true).revoke.empty());
}

}  // namespace
}  // namespace kestrion::gui
