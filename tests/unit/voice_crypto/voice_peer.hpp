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
#include "protocol/voice_crypto/random_source.hpp"

namespace kestrion::test {

inline std::string hex(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

inline Bytes unhex(std::string_view text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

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
    const auto input = std::filesystem::temp_directory_path() /
                       ("kestrion-voice-peer-" + std::to_string(::getpid()) + ".jsonl");
    {
        std::ofstream file(input);
        for (const auto& request : requests) file << request.dump() << '\n';
    }
    const std::string command = std::string(KESTRION_TEST_PYTHON_PATH) + " " + KESTRION_SOURCE_DIR_PATH +
                                "/tests/peers/voice_crypto_peer.py < " + input.string();
    std::vector<nlohmann::json> replies;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::string line;
        char buffer[8192];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            line += buffer;
            if (line.back() == '\n') {
                replies.push_back(nlohmann::json::parse(line));
                line.clear();
            }
        }
        ::pclose(pipe);
    }
    std::filesystem::remove(input);
    return replies;
}

inline nlohmann::json ask_voice_peer_once(const nlohmann::json& request) {
    auto replies = ask_voice_peer(std::vector<nlohmann::json>{request});
    if (replies.size() != 1) throw std::runtime_error("the Python voice peer did not answer");
    return replies.front();
}

}  // namespace kestrion::test
