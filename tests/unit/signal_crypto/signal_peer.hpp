#pragma once
// Runs tests/peers/signal_peer.py, the independent Python implementation, over one batch of requests.

#include "support/batch_peer.hpp"

namespace kestrion::test {

using testing::from_hex;
using testing::to_hex;

inline std::vector<nlohmann::json> ask_signal_peer(const std::vector<nlohmann::json>& requests) {
    return testing::ask_batch_peer("signal_peer.py", requests);
}

}  // namespace kestrion::test
