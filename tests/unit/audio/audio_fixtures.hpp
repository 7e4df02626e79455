#pragma once
// Small helpers shared by the audio tests: tones of known level, member identities, and a way to run
// one of the independent Python peers.

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "audio/audio_frame.hpp"
#include "protocol/core/signing_key.hpp"

namespace kestrion::audio::test {

// A sine of the given RMS level (in dB relative to full scale) and frequency, starting at `first_sample`.
inline AudioFrame tone_frame(float rms_db, float frequency = 440.0f, std::size_t first_sample = 0) {
    const double amplitude = std::sqrt(2.0) * std::pow(10.0, rms_db / 20.0);
    AudioFrame frame(frame_samples);
    for (std::size_t i = 0; i < frame_samples; ++i) {
        const double t = static_cast<double>(first_sample + i) / sample_rate;
        frame[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * t));
    }
    return frame;
}

inline AudioFrame silent_frame() { return AudioFrame(frame_samples, 0.0f); }

inline SigningKey member(std::uint8_t seed_byte) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(seed_byte);
    return SigningKey::from_seed(seed);
}

// The standard output of `/usr/bin/python3 tests/peers/<script> <arguments>`.
inline std::string run_peer(const std::string& script, const std::string& arguments) {
    const std::string command = std::string(KESTRION_TEST_PYTHON_PATH) + " " + KESTRION_SOURCE_DIR_PATH +
                                "/tests/peers/" + script + " " + arguments;
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
        ::pclose(pipe);
    }
    return output;
}

}  // namespace kestrion::audio::test
