/*
 * Remembers accepted numbers in a hash set for lookup and in a ring for their order.
 */
#include "protocol/voice_crypto/replay_window.hpp"

namespace kestrion {

VoiceReplayWindow::VoiceReplayWindow() { remembered_.reserve(capacity + 1); }

void VoiceReplayWindow::accept(std::uint64_t sequence) {
    if (remembered_.size() < capacity) {
        order_[remembered_.size()] = sequence;
        remembered_.insert(sequence);
        return;
    }
    // Must precede the overwrite below: the ring slot alone tells which number is oldest.
    remembered_.erase(order_[oldest_]);
    order_[oldest_] = sequence;
    remembered_.insert(sequence);
    oldest_ = (oldest_ + 1) % capacity;
}

}  // namespace kestrion
