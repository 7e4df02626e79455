#pragma once
// The per-sender jitter buffer: decrypted Opus payloads ordered by sequence number, at most 8 (160 ms),
// and the playout position of the next packet to play. A missing packet stalls its sender only until
// one at least 4 numbers newer is buffered; then it is given up and the sender resynchronises on its
// next arriving packet, which also drops latency that had built up.
//
// Entries below the playout position can never be played, so none is kept: a resynchronisation that
// moves the position past buffered packets removes them, and the buffer's 8 places always hold
// playable packets.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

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

    Arrival insert(std::uint64_t sequence, Bytes payload);
    // One call per playout tick.
    Playout take();

    std::optional<std::uint64_t> position() const noexcept { return position_; }
    bool resynchronising() const noexcept { return resync_; }
    std::size_t size() const noexcept { return packets_.size(); }

private:
    void drop_below_position();

    std::optional<std::uint64_t> position_;
    bool resync_ = false;
    std::map<std::uint64_t, Bytes> packets_;
};

}  // namespace kestrion::audio
