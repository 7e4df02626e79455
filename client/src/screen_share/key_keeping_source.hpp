#pragma once
// The channel's keys kept beside a share's stream, as one source of the stream's loop: a slow server
// delays the keys, never what the stream forwards. `Kept` is the loop's outcome for a finished tick;
// the loop starts the source again after each.

#include <cstddef>

#include <boost/asio/awaitable.hpp>

#include "async/periodic_timer.hpp"
#include "async/ready_sources.hpp"
#include "screen_share/share_key_keeper.hpp"

namespace kestrion::screen_share {

template <typename Kept, typename Outcome>
void start_key_keeping(async::ReadySources<Outcome>& sources, std::size_t slot, async::PeriodicTimer& ticks,
                       ShareKeyKeeper& keys) {
    sources.start(
        slot,
        [&ticks, &keys]() -> boost::asio::awaitable<Outcome> {
            co_await ticks.tick();
            co_await keys.tick();
            co_return Kept{};
        },
        [&ticks, &keys] {
            ticks.cancel();
            keys.stop();
        });
}

}  // namespace kestrion::screen_share
