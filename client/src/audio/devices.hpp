#pragma once
// The call's microphone and speaker: device lists, the choice of a device and of its 48 kHz stream
// configuration, and the real-time callbacks that turn device blocks into 960-sample mono frames
// and back.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_frame.hpp"
#include "audio/catch_up.hpp"
#include "audio/devices_frame_queue.hpp"
#include "audio/host.hpp"
#include "audio/standing_depth.hpp"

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
//
// The worker hands over a frame per tick of its own clock and the sound card takes samples at the
// card's; the two never agree exactly (cheap cards are up to 0.1% off, 3.6 s an hour), and a tick that
// comes late lets the card play silence that then stands in the queue as delay. So the queue watches
// the spare it held beyond each block the card asked for: when for 160 ms of playing it never
// held less than a few milliseconds, it cuts out what the card never needed, all but `spare_margin`, at
// a point where the audio after the cut lines up with the audio before it (catch_up.hpp). A card that
// runs faster than the worker empties the queue now and then; it then plays silence as before. The cut
// works in a region kept in the object, so the callback still allocates nothing per sample.
class PlaybackQueue {
public:
    // Spare kept beyond the least a window needed, against a worse moment in the next one.
    static constexpr std::size_t spare_margin = sample_rate / 1000;  // 1 ms
    static constexpr std::size_t standing_window_samples = sample_rate * 4 / 25;  // 160 ms, as the jitter buffer

    PlaybackQueue(FrameReceiver receiver, int channels);
    void fill(std::span<std::int16_t> block);
    void fill(std::span<std::uint16_t> block);
    void fill(std::span<float> block);

    // Mono samples waiting for the card, after the last block.
    std::size_t depth() const noexcept { return samples_.size(); }

private:
    void take_waiting_frames();
    void shed_standing_delay(std::size_t block_samples);
    float next_sample();
    template <typename Sample, typename Convert>
    void fill_with(std::span<Sample> block, Convert convert);

    FrameReceiver receiver_;
    int channels_;
    std::deque<float> samples_;
    StandingDepth standing_{spare_margin + shortest_cut, standing_window_samples};
    std::array<float, longest_cut + cut_fade> cut_region_{};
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
