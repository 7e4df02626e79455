#pragma once
// Talks to tests/peers/remote_control_peer.py, the independent Python implementation of the direct
// link's handshake and packets, one JSON request and reply per line.

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "protocol/core/bytes.hpp"
#include "support/batch_peer.hpp"
#include "support/subprocess.hpp"

namespace kestrion::testing {

class RemoteControlPeer {
public:
    RemoteControlPeer()
        : process_({KESTRION_TEST_PYTHON_PATH, std::string(KESTRION_SOURCE_DIR_PATH) + "/tests/peers/remote_control_peer.py"},
                   SpawnOptions{environment_with({}), true, true}) {}

    nlohmann::json ask(const nlohmann::json& request) {
        process_.write_stdin(request.dump() + "\n");
        const auto line = process_.read_line(std::chrono::seconds(20));
        if (!line) throw std::runtime_error("the Python peer gave no reply to " + request.dump());
        return nlohmann::json::parse(*line);
    }

private:
    Subprocess process_;
};

}  // namespace kestrion::testing
