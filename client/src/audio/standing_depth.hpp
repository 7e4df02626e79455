#pragma once
// How deep a listener-side queue has stood since it last needed its depth: the least depth seen at any
// look since the last look below `floor`, reported once that has lasted a whole window. Depth that never
// fell away over the window was not needed to ride out a late packet or a late wake-up; it is plain
// delay, and the queue may play it out faster. The least value, not the mean, is what tells the two
// apart: a queue that swings between empty and deep needs all of its depth, while one that never drops
// below three frames carries two it can shed. The window restarts at every shallow look, so a queue
// made deeper by one late wake-up sheds that delay one window after it, not a window and a bit.
//
// Delay only ever enters these queues by itself (a late packet holds the position back, a dry callback
// plays silence, a slow sound card takes less than it is given); without this look nothing would take
// it out again, and each late wake-up or a drifting clock would add to the call's latency for good.

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>

namespace kestrion::audio {

class StandingDepth {
public:
    // `window` is in the units of `elapsed` below: playout ticks or samples played. A look at a depth
    // below `floor` shows nothing to shed.
    StandingDepth(std::size_t floor, std::size_t window) : floor_(floor), window_(window) {}

    // One look at the queue, covering `elapsed` of playing time. When every look of a whole window was at
    // `floor` or deeper, the least depth among them; a new window starts.
    std::optional<std::size_t> observe(std::size_t depth, std::size_t elapsed) {
        if (depth < floor_) {
            restart();
            return std::nullopt;
        }
        least_ = std::min(least_, depth);
        seen_ += elapsed;
        if (seen_ < window_) return std::nullopt;
        const std::size_t least = least_;
        restart();
        return least;
    }

    // After the queue was shortened: looks taken before no longer describe it.
    void restart() {
        least_ = std::numeric_limits<std::size_t>::max();
        seen_ = 0;
    }

private:
    std::size_t floor_;
    std::size_t window_;
    std::size_t least_ = std::numeric_limits<std::size_t>::max();
    std::size_t seen_ = 0;
};

}  // namespace kestrion::audio
