#pragma once
// The call's microphone and speaker: device lists, the choice of a device and of its 48 kHz stream
// configuration, and the real-time callbacks that turn device blocks into 960-sample mono frames
// and back.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_frame.hpp"
#include "audio/devices_frame_queue.hpp"
#include "audio/host.hpp"

namespace kestrion::audio {

inline constexpr std::string_view system_default_device = "System default";

struct AudioDevices {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    bool operator==(const AudioDevices&) const = default;
};

AudioDevices devices(AudioHost& host);
AudioDevices devices();

bool selection_exists(std::string_view name, const std::vector<std::string>& names);

// The range `voice_config` settles on, or nothing when no range holds 48 kHz.
std::optional<ConfigRange> choose_config_range(const std::vector<ConfigRange>& ranges);

StreamConfig voice_config(AudioHost& host, DeviceIndex device, StreamDirection direction);

// The device that a stored name selects, as the starts resolve it.
DeviceIndex find_device(AudioHost& host, std::string_view name, StreamDirection direction);

float i16_to_float(std::int16_t sample);
float u16_to_float(std::uint16_t sample);
std::int16_t float_to_i16(float sample);
std::uint16_t float_to_u16(float sample);

// Owned by the capture callback: interleaved device samples in, whole mono frames out.
class CaptureState {
public:
    CaptureState(FrameSender sender, int channels);
    void queue_input(std::span<const std::int16_t> block);
    void queue_input(std::span<const std::uint16_t> block);
    void queue_input(std::span<const float> block);

private:
    void queue_floats(std::span<const float> block);

    FrameSender sender_;
    int channels_;
    AudioFrame pending_;
    std::vector<float> converted_;
};

// Owned by the playback callback: frames from the worker, spread over every channel of the device.
class PlaybackQueue {
public:
    PlaybackQueue(FrameReceiver receiver, int channels);
    void fill(std::span<std::int16_t> block);
    void fill(std::span<std::uint16_t> block);
    void fill(std::span<float> block);

private:
    void take_waiting_frames();
    float next_sample();
    template <typename Sample, typename Convert>
    void fill_with(std::span<Sample> block, Convert convert);

    FrameReceiver receiver_;
    int channels_;
    std::deque<float> samples_;
};

// The error callback of both streams.
void audio_error(const std::string& message);

class VoiceCapture {
public:
    static VoiceCapture start(std::string_view device_name);
    static VoiceCapture start(std::shared_ptr<AudioHost> host, std::string_view device_name);

    // The next waiting frame of 960 samples; never blocks.
    std::optional<AudioFrame> try_frame();

private:
    VoiceCapture(std::shared_ptr<AudioHost> host, FrameReceiver receiver);

    std::shared_ptr<AudioHost> host_;
    FrameReceiver receiver_;
    std::unique_ptr<AudioStream> stream_;  // declared last: stopped before the queue's end goes
};

class VoicePlayback {
public:
    static VoicePlayback start(std::string_view device_name);
    static VoicePlayback start(std::shared_ptr<AudioHost> host, std::string_view device_name);

    // Queues the frame for the speaker or drops it; never blocks.
    void enqueue(AudioFrame&& frame);

private:
    VoicePlayback(std::shared_ptr<AudioHost> host, FrameSender sender);

    std::shared_ptr<AudioHost> host_;
    FrameSender sender_;
    std::unique_ptr<AudioStream> stream_;
};

}  // namespace kestrion::audio
