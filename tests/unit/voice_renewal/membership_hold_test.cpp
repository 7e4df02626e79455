// The one voice membership of an identity in a channel, used by several of its processes at once (the
// desktop's call, a publish-video): only the last of them to end leaves it, however the others ended.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "holder_process.hpp"
#include "support/temp_home.hpp"
#include "voice/membership_hold.hpp"

namespace kestrion::voice {
namespace {

class MembershipHolds : public ::testing::Test {
protected:
    MembershipHolds() {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_config_ = old;
        ::setenv("XDG_CONFIG_HOME", home.config_home().c_str(), 1);
        identity.fill(7);
        channel.bytes[0] = 0x40;
        channel.bytes[15] = 1;
    }
    ~MembershipHolds() override {
        if (old_config_) {
            ::setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }

    testing::TempHome home;
    PublicKey identity{};
    Uuid channel;

private:
    std::optional<std::string> old_config_;
};

TEST_F(MembershipHolds, OnlyTheLastHolderLeaves) {
    EXPECT_FALSE(membership_in_use(identity, channel)) << "nobody holds it yet";
    std::optional<MembershipHold> call(std::in_place, identity, channel);
    ASSERT_TRUE(call->held()) << call->problem().value_or("");
    EXPECT_TRUE(membership_in_use(identity, channel));
    {
        MembershipHold publisher(identity, channel);
        ASSERT_TRUE(publisher.held());
        EXPECT_FALSE(publisher.last_holder()) << "the call still uses it";
    }
    Uuid other_channel = channel;
    other_channel.bytes[15] = 2;
    EXPECT_FALSE(membership_in_use(identity, other_channel)) << "another channel's membership is another's";
    EXPECT_TRUE(call->last_holder());
    EXPECT_TRUE(membership_in_use(identity, channel)) << "kept to itself through its leave";
    call.reset();
    EXPECT_FALSE(membership_in_use(identity, channel));
}

TEST_F(MembershipHolds, AKilledHolderLetsItGo) {
    test::HolderProcess publisher([this] { return MembershipHold(identity, channel); });
    ASSERT_TRUE(publisher.started());
    MembershipHold mine(identity, channel);
    EXPECT_TRUE(membership_in_use(identity, channel));
    EXPECT_FALSE(mine.last_holder());
    publisher.kill();
    // The failed look gave up the shared lock; a new hold of this process's own takes it again.
    MembershipHold again(identity, channel);
    EXPECT_TRUE(again.last_holder());
}

TEST_F(MembershipHolds, NoFolderNoHold) {
    // A settings folder that cannot be made (a file stands where it goes): nothing can be told.
    std::ofstream(home.path() / "a-file") << "x";
    ::setenv("XDG_CONFIG_HOME", (home.path() / "a-file").c_str(), 1);
    MembershipHold hold(identity, channel);
    EXPECT_FALSE(hold.held());
    EXPECT_TRUE(hold.problem());
    EXPECT_FALSE(hold.last_holder());
    EXPECT_FALSE(membership_in_use(identity, channel));
}

}  // namespace
}  // namespace kestrion::voice
