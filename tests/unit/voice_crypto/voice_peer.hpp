#pragma once
// Runs tests/peers/voice_crypto_peer.py, the independent Python implementation, over one batch of
// requests, and hands fixed "random" bytes to the code under test so both sides can be compared.

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/core/bytes.hpp"
#include "support/batch_peer.hpp"
#include "protocol/voice_crypto/random_source.hpp"

namespace kestrion::test {

inline std::string hex(ByteView bytes) { return testing::to_hex(bytes); }
inline Bytes unhex(std::string_view text) { return testing::from_hex(text); }

// A block of `length` bytes counting up from `first` (wrapping at 256): distinct, recognisable values.
inline Bytes counting_bytes(std::size_t length, std::uint8_t first) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// Hands out the given blocks in order; a draw of another length than the next block's is a test fault.
inline RandomSource scripted_random(std::vector<Bytes> blocks) {
    auto queue = std::make_shared<std::deque<Bytes>>(blocks.begin(), blocks.end());
    return [queue](std::span<std::uint8_t> out) {
        if (queue->empty() || queue->front().size() != out.size()) {
            throw std::logic_error("unexpected random draw of " + std::to_string(out.size()) + " bytes");
        }
        std::copy(queue->front().begin(), queue->front().end(), out.begin());
        queue->pop_front();
    };
}

// One reply per request, in order; an empty list when the peer could not be run.
inline std::vector<nlohmann::json> ask_voice_peer(const std::vector<nlohmann::json>& requests) {
    return testing::ask_batch_peer("voice_crypto_peer.py", requests);
}

inline nlohmann::json ask_voice_peer_once(const nlohmann::json& request) {
    auto replies = ask_voice_peer(std::vector<nlohmann::json>{request});
    if (replies.size() != 1) throw std::runtime_error("the Python voice peer did not answer");
    return replies.front();
}

}  // namespace kestrion::test
