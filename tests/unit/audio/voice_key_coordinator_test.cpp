/*
 * Plays out the voice-key handover between members who each hold a signing key and a coordinator
 * bound to one shared channel. Control starts with update_members, which stores the ordered list
 * and moves the epoch: the first listed member makes a key at once, while another listed member
 * gets a request to send. That request goes into seal_request on the first member's coordinator,
 * and the resulting envelope goes into open_envelope on the requester's, after which both hold the
 * same key. A request can be opened against once, so the order of calls decides most of the
 * outcomes here.
 */
#include "audio/voice_key_coordinator.hpp"

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio_fixtures.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::audio {
namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;

const Uuid channel = *Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");

// identity has to stay declared above coordinator: members are built in declaration order, and the
// coordinator's initializer reads identity.public_key().
struct Member {
    SigningKey identity;
    VoiceKeyCoordinator coordinator;
    explicit Member(std::uint8_t seed) : identity(test::member(seed)), coordinator(channel, identity.public_key()) {}
    const PublicKey& id() const { return identity.public_key(); }
};

class VoiceKeyCoordinatorTest : public ::testing::Test {
protected:
    Member a{1}, b{2}, c{3};
    // The order matters as much as the contents. With a in front, a distributes the key and b has
    // to ask for it.
    std::vector<PublicKey> ab() const { return {a.id(), b.id()}; }
};

// On a changed list the epoch becomes the larger of the old epoch plus one and the smallest epoch
// passed in. From 5, a smallest of 3 gives 6 and a smallest of 1000 gives 1000. At the largest
// 64-bit value the increment stops there instead of wrapping to 0.
TEST_F(VoiceKeyCoordinatorTest, EpochRule) {
    struct Case {
        std::uint64_t old_epoch;
        std::uint64_t smallest;
        std::uint64_t expected;
    };
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    for (const Case& t : {Case{5, 3, 6}, Case{5, 1000, 1000}, Case{5, 6, 6}, Case{largest, 0, largest},
                          Case{largest - 1, 0, largest}}) {
        SCOPED_TRACE(t.old_epoch);
        Member member(1);
        // A new coordinator takes the passed epoch as it is, which is how each row gets its
        // starting value.
        member.coordinator.update_members(member.identity, {member.id()}, t.old_epoch);
        ASSERT_EQ(member.coordinator.epoch(), t.old_epoch);
        // Putting b in front makes this a different list. With the same list again the epoch would
        // not move at all.
        member.coordinator.update_members(member.identity, {b.id(), member.id()}, t.smallest);
        EXPECT_EQ(member.coordinator.epoch(), t.expected);
    }
}

TEST_F(VoiceKeyCoordinatorTest, AnUnchangedListChangesNothing) {
    ASSERT_TRUE(b.coordinator.update_members(b.identity, ab(), 10));
    // The repeated list returns no second request and ignores the 99, yet the request from the
    // first call stays pending.
    EXPECT_FALSE(b.coordinator.update_members(b.identity, ab(), 99));
    EXPECT_EQ(b.coordinator.epoch(), 10u);
    EXPECT_TRUE(b.coordinator.has_pending_request());

    a.coordinator.update_members(a.identity, ab(), 10);
    const auto key = a.coordinator.key()->id();
    a.coordinator.update_members(a.identity, ab(), 10);
    EXPECT_EQ(a.coordinator.key()->id(), key) << "the distributor keeps its key";

    // Another order of the same members is a change.
    a.coordinator.update_members(a.identity, {b.id(), a.id()}, 0);
    // a now stands second, so it gives up its key and must ask b. The smallest epoch of 0 has no
    // effect, and the epoch goes from 10 to 11.
    EXPECT_FALSE(a.coordinator.key());
    EXPECT_EQ(a.coordinator.epoch(), 11u);
}

TEST_F(VoiceKeyCoordinatorTest, RolesAfterAMemberChange) {
    // An empty result here is not a failure: the distributor generates the key itself and has
    // nobody to ask.
    EXPECT_FALSE(a.coordinator.update_members(a.identity, ab(), 42));
    EXPECT_TRUE(a.coordinator.key()) << "the distributor holds a fresh key at once";

    const auto request = b.coordinator.update_members(b.identity, ab(), 42);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->epoch, b.coordinator.epoch());
    EXPECT_EQ(request->recipient_identity, b.id());
    EXPECT_EQ(request->channel_id, channel);
    EXPECT_FALSE(b.coordinator.key());

    EXPECT_FALSE(c.coordinator.update_members(c.identity, ab(), 42)) << "an unlisted member asks for nothing";
    EXPECT_FALSE(c.coordinator.key());
    EXPECT_EQ(c.coordinator.epoch(), 42u) << "but its epoch still moves";
    EXPECT_FALSE(c.coordinator.retry_request(c.identity));

    // With an empty list a is no longer a member, so the key it made above is dropped.
    EXPECT_FALSE(a.coordinator.update_members(a.identity, {}, 0));
    EXPECT_FALSE(a.coordinator.key());
}

TEST_F(VoiceKeyCoordinatorTest, KeyExchange) {
    a.coordinator.update_members(a.identity, ab(), 7);
    const auto request = b.coordinator.update_members(b.identity, ab(), 7);
    const VoiceKeyEnvelope envelope = a.coordinator.seal_request(a.identity, b.id(), *request);
    b.coordinator.open_envelope(envelope);
    ASSERT_TRUE(b.coordinator.key());
    EXPECT_EQ(b.coordinator.key()->id(), a.coordinator.key()->id());
    EXPECT_FALSE(b.coordinator.has_pending_request());
    // The first opening used up the request. The second is refused before it can touch the key
    // already installed.
    EXPECT_THAT([&] { b.coordinator.open_envelope(envelope); },
                ThrowsMessage<Error>(StrEq("no voice-key request is pending")));
    EXPECT_TRUE(b.coordinator.key()) << "a second copy of the envelope leaves the key alone";
    EXPECT_FALSE(b.coordinator.retry_request(b.identity)) << "a member holding the key asks for nothing";
}

TEST_F(VoiceKeyCoordinatorTest, SealRefusals) {
    const auto request = b.coordinator.update_members(b.identity, ab(), 7);
    a.coordinator.update_members(a.identity, ab(), 7);
    Member not_first(4);
    not_first.coordinator.update_members(not_first.identity, {a.id(), not_first.id()}, 7);

    struct Case {
        const char* name;
        const VoiceKeyCoordinator& distributor;
        const SigningKey& identity;
        PublicKey requester;
        const char* error;
    };
    // The rows also fix the order of the checks. In the second row b is missing from that
    // coordinator's list, yet the role error wins. In the third, c is neither listed nor the
    // request's recipient, and the membership error wins. In the last, a is listed and so passes
    // both checks, and sealing fails because the request names b.
    const Case cases[] = {
        {"not the first member", b.coordinator, b.identity, b.id(), "only the elected voice-key distributor may answer"},
        {"not first even with a key", not_first.coordinator, not_first.identity, b.id(),
         "only the elected voice-key distributor may answer"},
        {"requester not listed", a.coordinator, a.identity, c.id(), "requester is not in voice"},
        {"signal sender is not the request's recipient", a.coordinator, a.identity, a.id(),
         "cannot seal voice key: WrongRecipient"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_THAT([&] { (void)t.distributor.seal_request(t.identity, t.requester, *request); },
                    ThrowsMessage<Error>(StrEq(t.error)));
    }
    VoiceKeyRequest other_channel = *request;
    other_channel.channel_id = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    EXPECT_THAT([&] { (void)a.coordinator.seal_request(a.identity, b.id(), other_channel); },
                ThrowsMessage<Error>(StrEq("cannot seal voice key: WrongChannel")));

    // This coordinator never received a member list, so it has no distributor role and is refused
    // like any other non-distributor.
    Member keyless(5);
    EXPECT_THAT([&] { (void)keyless.coordinator.seal_request(keyless.identity, b.id(), *request); },
                ThrowsMessage<Error>(StrEq("only the elected voice-key distributor may answer")));
}

TEST_F(VoiceKeyCoordinatorTest, ARequestOfAnotherEpochIsAnsweredUnderItsOwn) {
    // The member joined later, so its epoch differs from the distributor's; it still gets the key.
    a.coordinator.update_members(a.identity, {a.id()}, 500);
    // a already stands at 500, so the changed list takes it to 501 although only 100 was asked
    // for. b starts fresh and takes 100.
    a.coordinator.update_members(a.identity, ab(), 100);
    const auto request = b.coordinator.update_members(b.identity, ab(), 100);
    ASSERT_EQ(a.coordinator.epoch(), 501u);
    ASSERT_EQ(request->epoch, 100u);
    b.coordinator.open_envelope(a.coordinator.seal_request(a.identity, b.id(), *request));
    EXPECT_EQ(b.coordinator.key()->id(), a.coordinator.key()->id());
}

TEST_F(VoiceKeyCoordinatorTest, OpenRefusals) {
    // Neither a distributor nor a pending request exists yet, and the missing distributor is
    // reported first.
    EXPECT_THAT([&] { b.coordinator.open_envelope({}); }, ThrowsMessage<Error>(StrEq("voice distributor unavailable")));

    const std::vector<PublicKey> abc = {a.id(), b.id(), c.id()};
    a.coordinator.update_members(a.identity, abc, 7);
    const auto request = b.coordinator.update_members(b.identity, abc, 7);
    // Being first in its own list gives c a key and lets it seal an answer to b's request, but b's
    // list still names a as the distributor.
    c.coordinator.update_members(c.identity, {c.id(), a.id(), b.id()}, 7);  // c thinks it distributes
    const auto good = a.coordinator.seal_request(a.identity, b.id(), *request);
    const auto from_c = c.coordinator.seal_request(c.identity, b.id(), *request);

    // The wrong envelope has to go first: opening the good one first would use up the request and
    // hide the sender check.
    EXPECT_THAT([&] { b.coordinator.open_envelope(from_c); },
                ThrowsMessage<Error>(StrEq("cannot open voice key: WrongSender")));
    EXPECT_THAT([&] { b.coordinator.open_envelope(good); },
                ThrowsMessage<Error>(StrEq("no voice-key request is pending")))
        << "the refused envelope used up the pending request";
    EXPECT_FALSE(b.coordinator.key());

    // A fresh request follows at once, and its answer opens.
    const auto again = b.coordinator.retry_request(b.identity);
    ASSERT_TRUE(again);
    // The answer is sealed anew from the second request, since the first one is spent.
    b.coordinator.open_envelope(a.coordinator.seal_request(a.identity, b.id(), *again));
    EXPECT_EQ(b.coordinator.key()->id(), a.coordinator.key()->id());
}

TEST_F(VoiceKeyCoordinatorTest, AnUnansweredRequestIsRepeated) {
    ASSERT_TRUE(b.coordinator.update_members(b.identity, ab(), 7));
    // Calls to retry_request are the clock. Starting at 1 leaves one call short of the limit, so
    // the call after the loop is the one that repeats the request. With a limit of 5, calls 1 to 4
    // would return nothing and call 5 a request.
    for (unsigned tick = 1; tick < VoiceKeyCoordinator::unanswered_request_ticks; ++tick) {
        EXPECT_FALSE(b.coordinator.retry_request(b.identity)) << "tick " << tick;
    }
    const auto repeated = b.coordinator.retry_request(b.identity);
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->epoch, 7u);
    EXPECT_FALSE(b.coordinator.retry_request(b.identity)) << "the new request waits its turn again";
}

}  // namespace
}  // namespace kestrion::audio
