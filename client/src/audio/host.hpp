#pragma once
// The narrow view of the machine's audio system that the device layer needs. The real host is
// PortAudio (host_portaudio.hpp); tests drive the device layer through a scripted host of their own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrion::audio {

enum class SampleFormat { i8, i16, i32, i64, u8, u16, u32, u64, f32, f64 };

// The short name used in error texts ("i16", "f32", ...).
std::string_view sample_format_name(SampleFormat format);

enum class StreamDirection { capture, playback };

// One supported stream configuration range of a device.
struct ConfigRange {
    int channels = 0;
    int min_sample_rate = 0;
    int max_sample_rate = 0;
    SampleFormat format = SampleFormat::f32;
    bool operator==(const ConfigRange&) const = default;
};

struct StreamConfig {
    int channels = 0;
    int sample_rate = 0;
    SampleFormat format = SampleFormat::f32;
    bool operator==(const StreamConfig&) const = default;
};

// Interleaved samples delivered by a capture stream, or to be written by a playback stream.
using CaptureBlock = std::variant<std::span<const std::int16_t>, std::span<const std::uint16_t>,
                                  std::span<const float>>;
using PlaybackBlock = std::variant<std::span<std::int16_t>, std::span<std::uint16_t>, std::span<float>>;

// Both callbacks run on the host's own audio threads.
using CaptureCallback = std::function<void(CaptureBlock)>;
using PlaybackCallback = std::function<void(PlaybackBlock)>;
using StreamErrorCallback = std::function<void(const std::string& message)>;

// A built stream; destroying it stops and closes it.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual void start() = 0;  // throws kestrion::Error with the host's message
};

// Devices are named by their index in the host's device list, which keeps the host's order.
using DeviceIndex = std::size_t;

class AudioHost {
public:
    virtual ~AudioHost() = default;

    // Every call below that can fail throws kestrion::Error with the host's message.
    virtual std::vector<DeviceIndex> list_devices() = 0;
    virtual bool can_capture(DeviceIndex device) = 0;
    virtual bool can_play(DeviceIndex device) = 0;
    // Nothing when the device's name cannot be read.
    virtual std::optional<std::string> device_name(DeviceIndex device) = 0;
    virtual std::optional<DeviceIndex> default_device(StreamDirection direction) = 0;
    virtual std::vector<ConfigRange> config_ranges(DeviceIndex device, StreamDirection direction) = 0;

    // The format of `config` is i16, u16 or f32; the callback's block holds that type.
    virtual std::unique_ptr<AudioStream> build_capture_stream(DeviceIndex device, const StreamConfig& config,
                                                              CaptureCallback data,
                                                              StreamErrorCallback error) = 0;
    virtual std::unique_ptr<AudioStream> build_playback_stream(DeviceIndex device, const StreamConfig& config,
                                                               PlaybackCallback data,
                                                               StreamErrorCallback error) = 0;
};

// The machine's default host (PortAudio), initialised on first use and kept for the process.
std::shared_ptr<AudioHost> default_audio_host();

}  // namespace kestrion::audio
