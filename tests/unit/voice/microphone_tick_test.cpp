#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "api/http_client.hpp"
#include "audio/devices.hpp"
#include "protocol/core/signing_key.hpp"
#include "tests/unit/audio_devices/scripted_host.hpp"
#include "voice/voice_call_state.hpp"

namespace kestrion::voice {
namespace {

constexpr std::size_t frame_samples = 960;

// A call that has its microphone but no key yet, as between joining and the first key exchange.
struct KeylessCall : ::testing::Test {
    std::shared_ptr<audio::test::ScriptedHost> host = std::make_shared<audio::test::ScriptedHost>();
    api::HttpClient http;
    SigningKey identity = SigningKey::generate();
    VoiceCall call{VoiceCallInputs{.http = http,
                                   .identity = identity,
                                   .base_url = "http://127.0.0.1:9",
                                   .server_id = {},
                                   .channel_id = {},
                                   .microphone = "mic",
                                   .output = "mic",
                                   .activation_threshold = -42,
                                   .noise_suppression = true,
                                   .control_file = std::nullopt,
                                   .audio_host = host}};

    void SetUp() override {
        host->devices = {{"mic", true, false, {audio::ConfigRange{1, 48'000, 48'000, audio::SampleFormat::f32}}}};
        call.capture.emplace(audio::VoiceCapture::start(host, "mic"));
    }

    void speak(std::size_t frames) {
        const std::vector<float> block(frames * frame_samples, 0.25F);
        host->capture_callback(std::span<const float>(block));
    }

    void run_tick() {
        boost::asio::io_context context;
        boost::asio::co_spawn(context, microphone_tick(call), boost::asio::detached);
        context.run();
    }
};

// Kept frames would all go out at once when the key arrives, already old, and set every listener's
// jitter buffer that much behind for the rest of the call.
TEST_F(KeylessCall, MicrophoneFramesAreDroppedNotKeptForLater) {
    speak(audio::device_queue_frames);
    run_tick();  // no relay and no key: nothing may be sent, everything waiting goes
    EXPECT_FALSE(call.capture->try_frame().has_value());

    speak(1);
    EXPECT_TRUE(call.capture->try_frame().has_value()) << "the microphone keeps capturing";
}

}  // namespace
}  // namespace kestrion::voice
