#pragma once
// The per-sender jitter buffer: decrypted Opus payloads ordered by sequence number, at most 8 (160 ms),
// and the playout position of the next packet to play. A missing packet stalls its sender only until
// one at least 4 numbers newer is buffered; then it is given up and the sender resynchronises on its
// next arriving packet, which also drops latency that had built up.
//
// Entries below the playout position can never be played, so none is kept: a resynchronisation that
// moves the position past buffered packets removes them, and the buffer's 8 places always hold
// playable packets.
//
// Depth only ever grows here by itself: a packet late for its tick holds the position back, and every
// packet after it then waits one tick longer, for the rest of the call; a sender whose sound card runs
// 0.1% faster than our playout clock adds a frame every 20 s. So the buffer watches how deep it stood
// at its ticks: when for `standing_window_ticks` ticks in a row it never held fewer than two packets,
// one of them is spare, and the sender may play two packets in one tick (`catch_up`). Two rather than
// one: a single packet at every tick is the depth a sender with no spare needs, and shedding below it
// would only make the next late packet a gap. The next late packet makes the buffer deeper again, so
// the depth follows what the network and this machine's wake-ups needed a moment ago. Eight ticks
// (160 ms) see the buffer at every phase of the sender's packets against our ticks several times over,
// and are short enough that the delay one late wake-up left is gone before the next syllable; with a
// longer look a machine that is late once a second would keep the delay for good.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "audio/standing_depth.hpp"
#include "protocol/core/bytes.hpp"

namespace kestrion::audio {

class JitterBuffer {
public:
    static constexpr std::size_t capacity = 8;
    static constexpr std::uint64_t give_up_distance = 4;

    enum class Arrival {
        buffered,
        late,             // below the playout position
        duplicate,        // already buffered; the buffered copy stays
        newer_than_full,  // the buffer is full and holds only older packets
        replaced_newest,  // the buffer was full: its newest packet made room for this older one
    };

    enum class Turn {
        wait,     // nothing to play this tick: not started, resynchronising, or a gap still expected to fill
        play,     // `payload` holds the packet at the old position
        give_up,  // the packet at the old position is lost; the sender is silent this tick
    };

    struct Playout {
        Turn turn = Turn::wait;
        Bytes payload;
    };

    // Whether the tick that just played may play the next packet too. `when_quiet`: the buffer stood
    // deeper than needed; the caller plays two only when the frame it played is a pause, where a drop
    // goes unheard. `now`: that has lasted another window without a pause (a tone, music, someone
    // talking without a breath), so the two are played now.
    enum class CatchUp { none, when_quiet, now };

    // The least depth, in packets at a tick, that counts as standing deeper than needed.
    static constexpr std::size_t standing_catch_up_depth = 2;
    // "For a while": ticks over which the depth must have stood, and the patience for a pause after it.
    static constexpr std::size_t standing_window_ticks = 8;

    Arrival insert(std::uint64_t sequence, Bytes payload);
    // One call per playout tick.
    Playout take();
    // Asked after a `play` turn; `none` unless the next packet in order is buffered.
    CatchUp catch_up() const;
    // The next packet in order, to be played within the same tick; nothing when `catch_up` is `none`.
    std::optional<Bytes> take_spare();

    std::optional<std::uint64_t> position() const noexcept { return position_; }
    bool resynchronising() const noexcept { return resync_; }
    std::size_t size() const noexcept { return packets_.size(); }

private:
    void drop_below_position();
    Playout play(std::map<std::uint64_t, Bytes>::iterator packet);

    std::optional<std::uint64_t> position_;
    bool resync_ = false;
    std::map<std::uint64_t, Bytes> packets_;
    StandingDepth standing_{standing_catch_up_depth, standing_window_ticks};
    // Ticks since the buffer last stood deeper than needed; none while it does not.
    std::optional<std::size_t> spare_for_ticks_;
};

}  // namespace kestrion::audio
