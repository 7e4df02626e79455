#pragma once
// The sequence numbers of the most recently accepted voice packets of one sender. It counts
// acceptances, not numeric distance: after 2048 later acceptances an old number is forgotten, whatever
// the values. Ordering and lateness are the receiver's business above this layer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace kestrion {

class VoiceReplayWindow {
public:
    static constexpr std::size_t capacity = 2048;

    VoiceReplayWindow();

    bool contains(std::uint64_t sequence) const { return remembered_.contains(sequence); }
    // Remembers a number that is not remembered yet, forgetting the oldest beyond the capacity.
    void accept(std::uint64_t sequence);
    std::size_t size() const noexcept { return remembered_.size(); }

private:
    // Acceptance order as a ring: `oldest_` indexes the oldest number once the ring is full.
    std::array<std::uint64_t, capacity> order_{};
    std::size_t oldest_ = 0;
    std::unordered_set<std::uint64_t> remembered_;
};

}  // namespace kestrion
