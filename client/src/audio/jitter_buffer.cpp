/*
 * Packets wait in a map sorted by sequence number while `position_` marks the next one to play.
 * `insert` sets the position on the first packet and after a resynchronisation, `take` moves it on
 * once per tick, and `take_spare` may move it once more when `catch_up` allows.
 */
#include "audio/jitter_buffer.hpp"

#include <limits>

namespace kestrion::audio {

JitterBuffer::Arrival JitterBuffer::insert(std::uint64_t sequence, Bytes payload) {
    if (position_ && sequence < *position_) return Arrival::late;
    // The arriving packet becomes the new position, even if newer ones are buffered.
    if (resync_ || !position_) {
        position_ = sequence;
        resync_ = false;
        drop_below_position();
    }
    if (packets_.contains(sequence)) return Arrival::duplicate;
    if (packets_.size() < capacity) {
        packets_.emplace(sequence, std::move(payload));
        return Arrival::buffered;
    }
    // When full, the packets nearest to playout win.
    auto newest = std::prev(packets_.end());
    if (newest->first < sequence) return Arrival::newer_than_full;
    packets_.erase(newest);
    packets_.emplace(sequence, std::move(payload));
    return Arrival::replaced_newest;
}

JitterBuffer::Playout JitterBuffer::take() {
    // A tick that finds the buffer shallower shows the spare was needed after all.
    const bool stood_deep = standing_.observe(packets_.size(), 1).has_value();
    if (packets_.size() < standing_catch_up_depth) {
        spare_for_ticks_.reset();
    } else if (spare_for_ticks_) {
        ++*spare_for_ticks_;
    } else if (stood_deep) {
        spare_for_ticks_ = 0;
    }
    if (resync_ || !position_) return {};
    const std::uint64_t wanted = *position_;
    auto found = packets_.find(wanted);
    if (found != packets_.end()) return play(found);
    if (packets_.empty()) return {};
    const std::uint64_t newest = std::prev(packets_.end())->first;
    const std::uint64_t ahead = newest > wanted ? newest - wanted : 0;
    // Waiting for 10 with 13 as the newest still waits; once 14 is buffered, 10 is given up. If 15
    // arrives next, playout resumes at 15 and 14 is dropped.
    if (ahead < give_up_distance) return {};
    // The largest number is never sent, so a gap at it cannot occur; the position always moves on.
    position_ = wanted + 1;
    resync_ = true;
    return {Turn::give_up, {}};
}

JitterBuffer::CatchUp JitterBuffer::catch_up() const {
    if (!spare_for_ticks_ || resync_ || !position_ || !packets_.contains(*position_)) return CatchUp::none;
    // The count starts at 0, so `now` comes on the ninth further tick that still finds two
    // packets.
    return *spare_for_ticks_ > standing_window_ticks ? CatchUp::now : CatchUp::when_quiet;
}

std::optional<Bytes> JitterBuffer::take_spare() {
    if (catch_up() == CatchUp::none) return std::nullopt;
    spare_for_ticks_.reset();
    standing_.restart();
    return play(packets_.find(*position_)).payload;
}

JitterBuffer::Playout JitterBuffer::play(std::map<std::uint64_t, Bytes>::iterator packet) {
    const std::uint64_t sequence = packet->first;
    Playout playout{Turn::play, std::move(packet->second)};
    packets_.erase(packet);
    // Adding 1 would wrap to 0, so the position is cleared and the next packet starts afresh.
    if (sequence == std::numeric_limits<std::uint64_t>::max()) {
        position_.reset();
    } else {
        position_ = sequence + 1;
    }
    return playout;
}

void JitterBuffer::drop_below_position() {
    packets_.erase(packets_.begin(), packets_.lower_bound(*position_));
}

}  // namespace kestrion::audio
