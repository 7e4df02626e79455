// A voice call simulated end to end on the key-exchange side: each member's membership tick does what the
// voice-call worker does (member list -> coordinator, requests and envelopes through a shared signal
// mailbox as JSON, one retry per tick), and a refused signal is dropped instead of ending the call. The
// schedules are the hard ones: a newcomer whose epoch differs from the distributor's, a member leaving,
// a request replaced by a second change before it was answered, and a distributor whose list lags.

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "audio/voice_key_coordinator.hpp"
#include "audio_fixtures.hpp"
#include "protocol/core/blake3.hpp"
#include "protocol/core/error.hpp"
#include "protocol/voice_crypto/voice_key_json.hpp"

namespace kestrion::audio {
namespace {

const Uuid simulated_channel = *Uuid::parse("1b4e28ba-2fa1-41d2-883f-0016d3cca427");
using Members = std::vector<PublicKey>;

// The worker's smallest acceptable epoch: the first 8 bytes of BLAKE3 over the listed identities.
std::uint64_t minimum_epoch(const Members& members) {
    Bytes joined;
    for (const auto& member : members) joined.insert(joined.end(), member.begin(), member.end());
    const auto digest = blake3_hash(joined);
    std::uint64_t epoch = 0;
    for (int i = 0; i < 8; ++i) epoch = (epoch << 8) | digest[i];
    return epoch;
}

struct Signal {
    std::uint64_t id;
    PublicKey sender;
    PublicKey recipient;
    std::string kind;
    std::string payload;
};

struct Worker {
    SigningKey identity;
    VoiceKeyCoordinator coordinator;
    Members known;
    int dropped = 0;  // signals refused by the coordinator
    explicit Worker(std::uint8_t seed) : identity(test::member(seed)), coordinator(simulated_channel, identity.public_key()) {}
    const PublicKey& id() const { return identity.public_key(); }
};

class SimulatedCall {
public:
    std::vector<Signal> mailbox;

    void post(const Worker& from, const PublicKey& to, std::string kind, std::string payload) {
        mailbox.push_back({next_id_++, from.id(), to, std::move(kind), std::move(payload)});
    }

    // One membership tick of `worker`, which sees `listed` as the server's member list.
    void tick(Worker& worker, const Members& listed) {
        VoiceKeyCoordinator& coordinator = worker.coordinator;
        if (listed != worker.known) {
            worker.known = listed;
            if (auto request = coordinator.update_members(worker.identity, listed, minimum_epoch(listed));
                request && !coordinator.members().empty()) {
                post(worker, coordinator.members().front(), "voice_key_request", json::to_compact_json(*request));
            }
        }
        std::vector<std::uint64_t> handled;
        for (const Signal& signal : std::vector<Signal>(mailbox)) {
            if (signal.recipient != worker.id()) continue;
            if (signal.kind == "voice_key_envelope") {
                try {
                    coordinator.open_envelope(json::from_json_text<VoiceKeyEnvelope>(signal.payload));
                } catch (const Error&) {
                    ++worker.dropped;
                }
                handled.push_back(signal.id);
            } else if (!coordinator.members().empty() && coordinator.members().front() == worker.id()) {
                try {
                    const auto envelope = coordinator.seal_request(
                        worker.identity, signal.sender, json::from_json_text<VoiceKeyRequest>(signal.payload));
                    post(worker, signal.sender, "voice_key_envelope", json::to_compact_json(envelope));
                } catch (const Error&) {
                    ++worker.dropped;
                }
                handled.push_back(signal.id);
            }  // a request while not the distributor stays in the mailbox
        }
        std::erase_if(mailbox, [&](const Signal& signal) {
            return std::find(handled.begin(), handled.end(), signal.id) != handled.end();
        });
        if (auto request = coordinator.retry_request(worker.identity)) {
            post(worker, coordinator.members().front(), "voice_key_request", json::to_compact_json(*request));
        }
    }

    // Every listed member holds the distributor's current key.
    static bool converged(const std::vector<Worker*>& workers) {
        const auto& key = workers.front()->coordinator.key();
        return key && std::all_of(workers.begin(), workers.end(), [&](const Worker* worker) {
                   return worker->coordinator.key() && worker->coordinator.key()->id() == key->id();
               });
    }

    // Rounds in which every worker ticks once, in the given order, until the call converges; the number
    // of rounds it took, or 0 when it did not within `limit`.
    int rounds_to_converge(const std::vector<Worker*>& tick_order, const std::vector<Worker*>& listed_order,
                           int limit = 10) {
        Members listed;
        for (const Worker* worker : listed_order) listed.push_back(worker->id());
        for (int round = 1; round <= limit; ++round) {
            for (Worker* worker : tick_order) tick(*worker, listed);
            if (converged(listed_order)) return round;
        }
        return 0;
    }

    const Signal* request_from(const Worker& worker) const {
        for (const Signal& signal : mailbox) {
            if (signal.sender == worker.id() && signal.kind == "voice_key_request") return &signal;
        }
        return nullptr;
    }

private:
    std::uint64_t next_id_ = 1;
};

// A newcomer's seed for which its epoch (fresh: the list's minimum) is below the distributor's (which
// carries over from the earlier lists): the schedule that the strict epoch check never recovers from.
std::uint8_t newcomer_behind_distributor(const Worker& a, const Worker& b) {
    const std::uint64_t after_a = std::max<std::uint64_t>(1, minimum_epoch({a.id()}));
    const std::uint64_t after_ab = std::max(after_a + 1, minimum_epoch({a.id(), b.id()}));
    for (std::uint8_t seed = 10;; ++seed) {
        const std::uint64_t fresh = minimum_epoch({a.id(), b.id(), test::member(seed).public_key()});
        if (after_ab + 1 > fresh) return seed;
    }
}

TEST(VoiceKeySimulation, LateJoinerThenAMemberLeaving) {
    Worker a(1), b(2);
    Worker c(newcomer_behind_distributor(a, b));
    SimulatedCall call;

    call.tick(a, {a.id()});
    EXPECT_GT(call.rounds_to_converge({&b, &a}, {&a, &b}), 0);

    // C joins. Its epoch is below A's, so A's own epoch would refuse every request C makes.
    call.tick(c, {a.id(), b.id(), c.id()});
    ASSERT_NE(c.coordinator.epoch(), 0u);
    const Signal* first_request = call.request_from(c);
    ASSERT_NE(first_request, nullptr);
    const auto request = json::from_json_text<VoiceKeyRequest>(first_request->payload);
    call.tick(b, {a.id(), b.id(), c.id()});
    call.tick(a, {a.id(), b.id(), c.id()});
    ASSERT_LT(c.coordinator.epoch(), a.coordinator.epoch());
    const auto strict = seal_key(a.identity, c.id(), simulated_channel, a.coordinator.epoch(), request, *a.coordinator.key());
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error(), VoiceCryptoError::WrongEpoch);

    const int join_rounds = call.rounds_to_converge({&c, &b, &a}, {&a, &b, &c});
    EXPECT_GT(join_rounds, 0) << "everyone holds A's key";
    EXPECT_LE(join_rounds, 2);
    const VoiceKeyId three_member_key = a.coordinator.key()->id();

    // A leaves: B distributes a new key to C.
    const int leave_rounds = call.rounds_to_converge({&c, &b}, {&b, &c});
    EXPECT_GT(leave_rounds, 0);
    EXPECT_LE(leave_rounds, 2);
    EXPECT_NE(b.coordinator.key()->id(), three_member_key);
    EXPECT_EQ(a.dropped + b.dropped + c.dropped, 0);
}

TEST(VoiceKeySimulation, ARequestReplacedBeforeItWasAnswered) {
    Worker a(1), b(2), c(3), d(4);
    SimulatedCall call;
    ASSERT_GT(call.rounds_to_converge({&a, &b}, {&a, &b}), 0);

    // C joins and asks; before A's next tick D joins too, so C's first request is replaced by a second.
    call.tick(c, {a.id(), b.id(), c.id()});
    call.tick(c, {a.id(), b.id(), c.id(), d.id()});
    // A answers both; the answer to the first uses up C's pending second request and is refused.
    const int rounds = call.rounds_to_converge({&a, &b, &c, &d}, {&a, &b, &c, &d});
    EXPECT_GT(rounds, 0) << "C, whose request was replaced, ends up with the key";
    EXPECT_LE(rounds, 3);
    EXPECT_GE(c.dropped, 1) << "the stale envelope was dropped, not fatal";
}

TEST(VoiceKeySimulation, DistributorWhoseListLagsBehind) {
    Worker a(1), b(2), c(3);
    SimulatedCall call;
    ASSERT_GT(call.rounds_to_converge({&a, &b}, {&a, &b}), 0);

    // C's request reaches A while A's list does not name C yet: refused and dropped.
    call.tick(c, {a.id(), b.id(), c.id()});
    call.tick(a, {a.id(), b.id()});
    EXPECT_EQ(a.dropped, 1);
    const int rounds = call.rounds_to_converge({&a, &b, &c}, {&a, &b, &c});
    EXPECT_GT(rounds, 0) << "C asks again once its request has gone unanswered";
    EXPECT_LE(rounds, static_cast<int>(VoiceKeyCoordinator::unanswered_request_ticks) + 1);
}

}  // namespace
}  // namespace kestrion::audio
