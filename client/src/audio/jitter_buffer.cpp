#include "audio/jitter_buffer.hpp"

#include <limits>

namespace kestrion::audio {

JitterBuffer::Arrival JitterBuffer::insert(std::uint64_t sequence, Bytes payload) {
    if (position_ && sequence < *position_) return Arrival::late;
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
    auto newest = std::prev(packets_.end());
    if (newest->first < sequence) return Arrival::newer_than_full;
    packets_.erase(newest);
    packets_.emplace(sequence, std::move(payload));
    return Arrival::replaced_newest;
}

JitterBuffer::Playout JitterBuffer::take() {
    if (resync_ || !position_) return {};
    const std::uint64_t wanted = *position_;
    auto found = packets_.find(wanted);
    if (found != packets_.end()) {
        Playout playout{Turn::play, std::move(found->second)};
        packets_.erase(found);
        if (wanted == std::numeric_limits<std::uint64_t>::max()) {
            position_.reset();
        } else {
            position_ = wanted + 1;
        }
        return playout;
    }
    if (packets_.empty()) return {};
    const std::uint64_t newest = std::prev(packets_.end())->first;
    const std::uint64_t ahead = newest > wanted ? newest - wanted : 0;
    if (ahead < give_up_distance) return {};
    // The largest number is never sent, so a gap at it cannot occur; the position always moves on.
    position_ = wanted + 1;
    resync_ = true;
    return {Turn::give_up, {}};
}

void JitterBuffer::drop_below_position() {
    packets_.erase(packets_.begin(), packets_.lower_bound(*position_));
}

}  // namespace kestrion::audio
