// Who keeps a channel's voice keys: the first listed member answers, a call's other members ask, and a
// share answers only while no call of its identity runs in the channel, which the call's lock file
// tells, however that call ended.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/core/error.hpp"
#include "support/temp_home.hpp"
#include "voice/call_channel_lock.hpp"
#include "voice/voice_key_keeper.hpp"

namespace kestrion::voice {
namespace {

PublicKey key_of(std::uint8_t fill) {
    PublicKey key;
    key.fill(fill);
    return key;
}

TEST(VoiceKeyDuty, OnlyTheFirstAnswersAndAShareOnlyWithoutItsCall) {
    const PublicKey self = key_of(1);
    const PublicKey other = key_of(2);
    struct Case {
        const char* name;
        KeeperRole role;
        bool call_keeps_keys;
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
    for (const auto& c : cases) EXPECT_EQ(key_duty(c.role, c.call_keeps_keys, c.members, self), c.duty) << c.name;
}

class CallLock : public ::testing::Test {
protected:
    testing::TempDirectory folder;
    std::filesystem::path path = folder.path() / "call.lock";
};

TEST_F(CallLock, IsSeenWhileACallHoldsIt) {
    EXPECT_EQ(call_presence(path), CallPresence::none) << "no file yet";
    {
        const CallChannelLock held(path);
        EXPECT_EQ(call_presence(path), CallPresence::running);
        EXPECT_EQ(call_presence(path), CallPresence::running) << "a look does not take it";
        EXPECT_THROW(CallChannelLock second(path), Error) << "a second call of the same identity";
    }
    EXPECT_EQ(call_presence(path), CallPresence::none);
}

TEST_F(CallLock, AKilledCallLetsItGo) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const CallChannelLock held(path);
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(call_presence(path), CallPresence::running);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(call_presence(path), CallPresence::none);
}

TEST_F(CallLock, AFileThatCannotBeOpenedIsUnknown) {
    std::filesystem::create_directories(path);   // a directory where the file belongs
    EXPECT_EQ(call_presence(path), CallPresence::unknown);
    const auto below_a_file = folder.path() / "plain";
    std::ofstream(below_a_file) << "x";
    EXPECT_EQ(call_presence(below_a_file / "call.lock"), CallPresence::unknown);
    EXPECT_THROW(CallChannelLock held(below_a_file / "call.lock"), Error);
}

}  // namespace
}  // namespace kestrion::voice
