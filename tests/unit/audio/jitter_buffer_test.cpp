#include "audio/jitter_buffer.hpp"

#include <limits>
#include <sstream>

#include <gtest/gtest.h>

namespace kestrion::audio {
namespace {

using Arrival = JitterBuffer::Arrival;
using Turn = JitterBuffer::Turn;

Bytes payload_for(std::uint64_t sequence) {
    Bytes bytes(8);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    return bytes;
}

std::uint64_t sequence_of(const Bytes& payload) {
    std::uint64_t sequence = 0;
    for (int i = 7; i >= 0; --i) sequence = (sequence << 8) | payload[i];
    return sequence;
}

Arrival arrival_named(const std::string& name) {
    if (name == "late") return Arrival::late;
    if (name == "duplicate") return Arrival::duplicate;
    if (name == "full") return Arrival::newer_than_full;
    if (name == "replaced") return Arrival::replaced_newest;
    throw std::invalid_argument(name);
}

// A schedule is a line of steps:
//   rN          packet N arrives and is buffered      rN!late / !duplicate / !full / !replaced
//   TN          a playout tick plays packet N         T-  the sender waits   Tx  the packet is given up
//   #N          the buffer holds N packets
void run_schedule(const std::string& schedule) {
    JitterBuffer buffer;
    std::istringstream steps(schedule);
    std::string step;
    while (steps >> step) {
        SCOPED_TRACE("at step " + step);
        if (step[0] == 'r') {
            const auto bang = step.find('!');
            const std::uint64_t sequence = std::stoull(step.substr(1, bang - 1));
            const Arrival expected = bang == std::string::npos ? Arrival::buffered : arrival_named(step.substr(bang + 1));
            EXPECT_EQ(buffer.insert(sequence, payload_for(sequence)), expected);
        } else if (step[0] == 'T') {
            const auto playout = buffer.take();
            if (step == "T-") {
                EXPECT_EQ(playout.turn, Turn::wait);
            } else if (step == "Tx") {
                EXPECT_EQ(playout.turn, Turn::give_up);
            } else {
                ASSERT_EQ(playout.turn, Turn::play);
                EXPECT_EQ(sequence_of(playout.payload), std::stoull(step.substr(1)));
            }
        } else if (step[0] == '#') {
            EXPECT_EQ(buffer.size(), std::stoull(step.substr(1)));
        }
    }
}

TEST(JitterBuffer, Schedules) {
    struct Case {
        const char* name;
        const char* schedule;
    };
    const Case cases[] = {
        {"nothing yet", "T- T-"},
        {"in order", "r0 T0 r1 T1 r2 T2 T-"},
        {"the first packet sets the position", "r100 T100 r101 T101"},
        {"reordered within the buffer", "r0 T0 r2 r1 T1 T2"},
        {"a gap waits while fewer than 4 newer are buffered", "r0 T0 r2 r3 r4 T- T- #3"},
        // Packets 5, 6, 7 before 4: wait; 8 makes four newer, so 4 is given up (silence), and the sender
        // resumes at its next arriving packet, which also sheds the latency that built up.
        {"given up at 4 newer", "r0 T0 r1 T1 r2 T2 r3 T3 r5 r6 r7 T- T- r8 Tx T- T- r9 #1 T9 r10 T10"},
        {"duplicates keep the buffered copy", "r0 r0!duplicate T0 T- r1 r2 r1!duplicate T1 T2"},
        {"late arrivals are dropped", "r5 T5 r4!late T- r6 T6 r5!late"},
        {"full buffer: newer is dropped, older is late",
         "r10 r11 r12 r13 r14 r15 r16 r17 #8 r18!full r9!late T10 T11"},
        {"full buffer: an older packet displaces the newest",
         "r10 r11 r12 r13 r14 r15 r16 r20 r17!replaced #8 T10 T11 T12 T13 T14 T15 T16 T17 T- #0"},
        {"a duplicate of the newest in a full buffer", "r0 r1 r2 r3 r4 r5 r6 r7 r7!duplicate #8"},
        {"resync drops entries below the new position", "r0 T0 r2 r3 r4 r5 #4 Tx #4 r9 #1 T9"},
        // Each cycle loses one packet, gives it up and resynchronises past four buffered ones. Kept, those
        // entries below the position would fill all 8 places after two cycles and silence the sender.
        {"repeated resyncs never silence a sender",
         "r0 T0 r2 r3 r4 r5 Tx r7 T7 r9 r10 r11 r12 Tx r14 T14 r16 r17 r18 r19 Tx r21 T21 r22 T22 #0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_schedule(c.schedule);
    }
}

TEST(JitterBuffer, PositionAfterTheLargestNumberIsSetAgainByTheNextPacket) {
    JitterBuffer buffer;
    const std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    ASSERT_EQ(buffer.insert(last, payload_for(last)), Arrival::buffered);
    EXPECT_EQ(buffer.take().turn, Turn::play);
    EXPECT_EQ(buffer.position(), std::nullopt);
    EXPECT_EQ(buffer.take().turn, Turn::wait);
    ASSERT_EQ(buffer.insert(3, payload_for(3)), Arrival::buffered);
    EXPECT_EQ(buffer.position(), 3u);
}

}  // namespace
}  // namespace kestrion::audio
