// Who keeps a channel's voice keys: the first listed member answers, a call's other members ask, and a
// share answers only while no call of its identity runs in the channel, which the call's lock file
// tells, however that call ended.
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "holder_process.hpp"
#include "protocol/core/error.hpp"
#include "support/temp_home.hpp"
#include "voice/call_channel_lock.hpp"
#include "voice/voice_key_keeper.hpp"

namespace kestrion::voice {
namespace {

// Sets every byte to the same value, so keys made from different fills differ and two made from
// the same fill are equal.
PublicKey key_of(std::uint8_t fill) {
    PublicKey key;
    key.fill(fill);
    return key;
}

// Everything key_duty weighs is passed in as an argument, so this table needs no lock file or
// second process.
TEST(VoiceKeyDuty, OnlyTheFirstAnswersAndAShareOnlyWithoutItsCall) {
    const PublicKey self = key_of(1);
    const PublicKey other = key_of(2);
    struct Case {
        const char* name;
        KeeperRole role;
        // Matters in the share rows: with members {self, other} a share gets answer while this is
        // false and none once it is true. The call rows leave it false.
        bool call_keeps_keys;
        // Order is part of the input: for a call, {self, other} gives answer and {other, self}
        // gives request. A list without self gives none for either role.
        std::vector<PublicKey> members;
        KeyDuty duty;
    };
    const Case cases[] = {
        {"a call first in the list", KeeperRole::call, false, {self, other}, KeyDuty::answer},
        {"a call behind another", KeeperRole::call, false, {other, self}, KeyDuty::request},
        {"a call not listed yet", KeeperRole::call, false, {other}, KeyDuty::none},
        {"a call in an empty list", KeeperRole::call, false, {}, KeyDuty::none},
        {"a share first, no call of its own", KeeperRole::share, false, {self, other}, KeyDuty::answer},
        {"a share alone", KeeperRole::share, false, {self}, KeyDuty::answer},
        {"a share first while its call runs", KeeperRole::share, true, {self, other}, KeyDuty::none},
        {"a share behind another never asks", KeeperRole::share, false, {other, self}, KeyDuty::none},
        {"a share not listed", KeeperRole::share, false, {other}, KeyDuty::none},
    };
    // All rows fail on this one line, so the name is what tells which row broke.
    for (const auto& c : cases) EXPECT_EQ(key_duty(c.role, c.call_keeps_keys, c.members, self), c.duty) << c.name;
}

// Every process of an identity reads its signals: each takes only those for it, and leaves the rest.
TEST(KeySignalOwner, EachProcessOfAnIdentityTakesOnlyItsOwn) {
    // The channel this process keeps keys for, in every row. Both parse results are dereferenced
    // unchecked, so the literals must stay well-formed.
    const Uuid here = *Uuid::parse("6f1d8a52-3c0e-4b7a-9d41-2a5c7e90b1f3");
    const Uuid elsewhere = *Uuid::parse("0b7e4c21-95d3-4f68-a1e2-7c3d9f50a8b4");
    using protocol::SignalKind;
    struct Case {
        const char* name;
        SignalKind kind;
        Uuid signal_channel;
        KeeperRole role;
        KeyDuty duty;
        // A signal for this channel and role can still be not_yet, which is neither a signal to
        // take nor one that belongs to another process.
        SignalOwner owner;
    };
    // Duty decides only for requests: a call in its own channel owns an envelope under request and
    // answer alike, but a key request gives self under answer and not_yet under request. A signal
    // for elsewhere is other even when the duty is answer.
    const Case cases[] = {
        {"an envelope to the call of its channel", SignalKind::voice_key_envelope, here, KeeperRole::call,
         KeyDuty::request, SignalOwner::self},
        {"an envelope to a call that holds the key already", SignalKind::voice_key_envelope, here, KeeperRole::call,
         KeyDuty::answer, SignalOwner::self},
        {"an envelope for the call where this is a share", SignalKind::voice_key_envelope, here, KeeperRole::share,
         KeyDuty::answer, SignalOwner::other},
        {"an envelope for another channel's call", SignalKind::voice_key_envelope, elsewhere, KeeperRole::call,
         KeyDuty::request, SignalOwner::other},
        {"an envelope for a call elsewhere, read by a share", SignalKind::voice_key_envelope, elsewhere,
         KeeperRole::share, KeyDuty::answer, SignalOwner::other},
        {"a request to the distributor of its channel", SignalKind::voice_key_request, here, KeeperRole::call,
         KeyDuty::answer, SignalOwner::self},
        {"a request to a share that distributes", SignalKind::voice_key_request, here, KeeperRole::share,
         KeyDuty::answer, SignalOwner::self},
        {"a request to a call that is not first now", SignalKind::voice_key_request, here, KeeperRole::call,
         KeyDuty::request, SignalOwner::not_yet},
        {"a request for the call elsewhere, read by a share", SignalKind::voice_key_request, elsewhere,
         KeeperRole::share, KeyDuty::answer, SignalOwner::other},
        {"a request for another channel's call", SignalKind::voice_key_request, elsewhere, KeeperRole::call,
         KeyDuty::answer, SignalOwner::other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(key_signal_owner(c.kind, c.signal_channel, c.role, here, c.duty), c.owner) << c.name;
    }
}

// GoogleTest builds a new fixture object for each test, so no test sees a lock file left by
// another.
class CallLock : public ::testing::Test {
protected:
    testing::TempDirectory folder;
    // Initialised from folder, so it must stay declared after it. This only names the file;
    // nothing is created here.
    std::filesystem::path path = folder.path() / "call.lock";
};

TEST_F(CallLock, IsSeenWhileACallHoldsIt) {
    EXPECT_EQ(call_presence(path), CallPresence::none) << "no file yet";
    {
        // The inner block bounds the lock's lifetime: its destructor runs before the last check,
        // which expects none again.
        const CallChannelLock held(path);
        EXPECT_EQ(call_presence(path), CallPresence::running);
        EXPECT_EQ(call_presence(path), CallPresence::running) << "a look does not take it";
        // Both locks are in one process here, so the lock must conflict between two holders of the
        // same process too. A POSIX fcntl record lock, which belongs to the process, would let the
        // second one through.
        EXPECT_THROW(CallChannelLock second(path), Error) << "a second call of the same identity";
    }
    EXPECT_EQ(call_presence(path), CallPresence::none);
}

TEST_F(CallLock, AKilledCallLetsItGo) {
    // The lock is held by a separate process, so that it can end without the test's own scope
    // releasing it.
    test::HolderProcess call([this] { return CallChannelLock(path); });
    // Stops the test at once, since without a running holder the checks below would prove nothing
    // about a killed call.
    ASSERT_TRUE(call.started());
    EXPECT_EQ(call_presence(path), CallPresence::running);
    call.kill();
    // Looks once, with no retry, so the lock must already be released when kill() returns.
    EXPECT_EQ(call_presence(path), CallPresence::none);
}

// Unknown is kept apart from none: a missing file means no call, while a path that can't be opened
// says nothing either way.
TEST_F(CallLock, AFileThatCannotBeOpenedIsUnknown) {
    std::filesystem::create_directories(path);   // a directory where the file belongs
    EXPECT_EQ(call_presence(path), CallPresence::unknown);
    const auto below_a_file = folder.path() / "plain";
    // The temporary stream closes at the end of this statement, so the plain file exists before it
    // is used as a parent directory below.
    std::ofstream(below_a_file) << "x";
    EXPECT_EQ(call_presence(below_a_file / "call.lock"), CallPresence::unknown);
    // Where a look reports unknown, taking the lock throws, so a caller can't go on believing it
    // holds one.
    EXPECT_THROW(CallChannelLock held(below_a_file / "call.lock"), Error);
}

}  // namespace
}  // namespace kestrion::voice
