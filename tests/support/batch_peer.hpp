#pragma once
// Helpers for the independent Python peers under tests/peers/: hex text for byte values, and a run of
// one peer script over a batch of JSON requests (one per line in, one reply per line out).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/core/bytes.hpp"

namespace kestrion::testing {

inline std::string to_hex(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

inline Bytes from_hex(std::string_view text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(std::string(text.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// One reply per request, in order; an empty list when the peer could not be run.
inline std::vector<nlohmann::json> ask_batch_peer(std::string_view script, const std::vector<nlohmann::json>& requests) {
    const auto input = std::filesystem::temp_directory_path() /
                       ("kestrion-peer-" + std::to_string(::getpid()) + "-" + std::string(script) + ".jsonl");
    {
        std::ofstream file(input);
        for (const auto& request : requests) file << request.dump() << '\n';
    }
    const std::string command = std::string(KESTRION_TEST_PYTHON_PATH) + " " + KESTRION_SOURCE_DIR_PATH +
                                "/tests/peers/" + std::string(script) + " < " + input.string();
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

}  // namespace kestrion::testing
