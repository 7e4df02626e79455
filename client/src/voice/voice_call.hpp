#pragma once
// The voice-call worker: holds this installation's membership in one voice channel, sends the
// microphone to the server's relay and plays the other members, under a channel key agreed through
// the signal mailbox. Runs until interrupted (SIGINT or SIGTERM) or until something fails.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "api/http_client.hpp"
#include "audio/host.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"

namespace kestrion::voice {

struct VoiceCallInputs {
    const api::HttpClient& http;
    const SigningKey& identity;
    std::string base_url;
    Uuid server_id;
    Uuid channel_id;
    std::string microphone;
    std::string output;
    std::int32_t activation_threshold = -42;
    bool noise_suppression = true;
    std::optional<std::filesystem::path> control_file;
    // Where the call reports its stage and its beat (audio/voice_call_status.hpp); none: nowhere.
    std::optional<std::filesystem::path> status_file;
    // Null means the machine's own audio system.
    std::shared_ptr<audio::AudioHost> audio_host;
};

// {"channel_id": ..., "left": true} after an interrupt; every other end is an Error.
boost::asio::awaitable<nlohmann::json> voice_call(VoiceCallInputs inputs);

}  // namespace kestrion::voice
