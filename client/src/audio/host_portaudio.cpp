// PortAudio as the audio host. PortAudio reports no ranges of rates, so each device is probed at
// 48 kHz and at its own default rate, mono, stereo and its widest channel count, in float and
// 16-bit signed; PortAudio has no 16-bit unsigned samples.

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <array>
#include <atomic>

#include <fmt/format.h>

#include "audio/host.hpp"
#include "audio/shared_host_start.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::audio {
namespace {

constexpr double probed_rate = 48'000.0;

// PortAudio returns errors as negative numbers, even from calls that return a count or an index,
// so `list_devices` passes its negative count straight in here.
[[noreturn]] void throw_pa(PaError code) { throw Error(Pa_GetErrorText(code)); }

// Null for an index outside the current list. `Pa_GetDeviceCount` returns a negative error code
// when it fails; clamping that to 0 makes every index out of range, whereas casting it straight to
// the unsigned index type would give a huge number that every index passes.
const PaDeviceInfo* device_info(DeviceIndex device) {
    if (device >= static_cast<DeviceIndex>(std::max(Pa_GetDeviceCount(), 0))) return nullptr;
    return Pa_GetDeviceInfo(static_cast<PaDeviceIndex>(device));
}

int max_channels(const PaDeviceInfo& info, StreamDirection direction) {
    return direction == StreamDirection::capture ? info.maxInputChannels : info.maxOutputChannels;
}

// Only these two formats ever reach an open stream, and `stream_callback` relies on that: whatever
// is not i16 it reads or writes as float.
PaSampleFormat pa_format(SampleFormat format) {
    switch (format) {
        case SampleFormat::i16: return paInt16;
        case SampleFormat::f32: return paFloat32;
        default: throw Error(fmt::format("sample format {} is not offered by this host", sample_format_name(format)));
    }
}

// Serves both probing and opening, so a configuration is tested with the same parameters it is
// later opened with. Neither format carries PortAudio's non-interleaved flag, so samples arrive in
// one interleaved buffer. For a device that is gone the latency is 0 and the PortAudio call that
// follows reports the error.
PaStreamParameters stream_parameters(DeviceIndex device, int channels, SampleFormat format,
                                     StreamDirection direction) {
    const PaDeviceInfo* info = device_info(device);
    PaStreamParameters parameters{};
    parameters.device = static_cast<PaDeviceIndex>(device);
    parameters.channelCount = channels;
    parameters.sampleFormat = pa_format(format);
    parameters.suggestedLatency = info == nullptr ? 0.0
                                  : direction == StreamDirection::capture ? info->defaultLowInputLatency
                                                                          : info->defaultLowOutputLatency;
    return parameters;
}

// What a running stream's callback needs; it lives as long as the stream.
struct StreamState {
    StreamDirection direction;
    SampleFormat format;
    int channels;
    // Only the callback that matches `direction` is set; the other stays empty, and calling it
    // would throw.
    CaptureCallback capture;
    PlaybackCallback playback;
    StreamErrorCallback error;
    // Tells a stop we asked for from one the audio system made. Atomic, because the destructor
    // writes it while PortAudio may read it from another thread.
    std::atomic<bool> closing{false};
};

// PortAudio counts frames, one sample per channel each, while the spans count samples: 480 frames
// in stereo are 960 samples. The spans point into PortAudio's own buffers, which are valid only
// until this call returns.
int stream_callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* user) {
    auto& state = *static_cast<StreamState*>(user);
    const std::size_t count = frames * static_cast<std::size_t>(state.channels);
    if (state.direction == StreamDirection::capture) {
        // A span of `count` samples over a null buffer would be read out of bounds, so such a
        // block is skipped and the stream goes on.
        if (input == nullptr) return paContinue;
        if (state.format == SampleFormat::i16) {
            state.capture(std::span<const std::int16_t>(static_cast<const std::int16_t*>(input), count));
        } else {
            state.capture(std::span<const float>(static_cast<const float*>(input), count));
        }
    } else {
        if (state.format == SampleFormat::i16) {
            state.playback(std::span<std::int16_t>(static_cast<std::int16_t*>(output), count));
        } else {
            state.playback(std::span<float>(static_cast<float*>(output), count));
        }
    }
    return paContinue;
}

// PortAudio calls this whenever the stream becomes inactive, also after our own stop. Only a stop
// that the destructor did not announce through `closing` is passed on as an error.
void stream_finished(void* user) {
    auto& state = *static_cast<StreamState*>(user);
    if (!state.closing.load()) state.error("stream stopped by the audio system");
}

class PortAudioStream final : public AudioStream {
public:
    PortAudioStream(PaStream* stream, std::unique_ptr<StreamState> state)
        : stream_(stream), state_(std::move(state)) {}
    // The order matters. `closing` is set first, so that the stop is not reported as an error; the
    // stream is stopped and closed next; `state_` is freed only after this body, when no callback
    // can use the pointer PortAudio holds to it.
    ~PortAudioStream() override {
        state_->closing.store(true);
        Pa_StopStream(stream_);
        Pa_CloseStream(stream_);
    }
    // A copy would close the same PortAudio stream a second time.
    PortAudioStream(const PortAudioStream&) = delete;
    PortAudioStream& operator=(const PortAudioStream&) = delete;

    void start() override {
        if (const PaError code = Pa_StartStream(stream_); code != paNoError) throw_pa(code);
    }

private:
    PaStream* stream_;
    std::unique_ptr<StreamState> state_;
};

// PortAudio probes every ALSA device and the JACK server at start; on a machine without a sound card
// or JACK both libraries print dozens of lines of their own before our error says the same in one.
void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}
void ignore_jack_message(const char*) {}

// These handlers are global to each library, so they hold for the whole process and not just for
// PortAudio's own calls.
void silence_audio_library_messages() {
    snd_lib_error_set_handler(ignore_alsa_message);
    jack_set_error_function(ignore_jack_message);
    jack_set_info_function(ignore_jack_message);
}

class PortAudioHost final : public AudioHost {
public:
    PortAudioHost() {
        // Must come before `Pa_Initialize`, which is where the devices are probed and the messages
        // would appear.
        silence_audio_library_messages();
        // A throw here leaves the object unconstructed, so its destructor does not run and
        // `Pa_Terminate` is not called for an initialisation that failed, as PortAudio requires.
        if (const PaError code = Pa_Initialize(); code != paNoError) throw_pa(code);
    }
    ~PortAudioHost() override { Pa_Terminate(); }
    PortAudioHost(const PortAudioHost&) = delete;
    PortAudioHost& operator=(const PortAudioHost&) = delete;

    std::vector<DeviceIndex> list_devices() override {
        const PaDeviceIndex count = Pa_GetDeviceCount();
        if (count < 0) throw_pa(count);
        // PortAudio numbers its devices from 0 to count - 1 without gaps, so the position in this
        // list is the index that every other call here takes.
        std::vector<DeviceIndex> result(static_cast<std::size_t>(count));
        for (std::size_t index = 0; index < result.size(); ++index) result[index] = index;
        return result;
    }

    bool can_capture(DeviceIndex device) override {
        const PaDeviceInfo* info = device_info(device);
        return info != nullptr && info->maxInputChannels > 0;
    }

    bool can_play(DeviceIndex device) override {
        const PaDeviceInfo* info = device_info(device);
        return info != nullptr && info->maxOutputChannels > 0;
    }

    std::optional<std::string> device_name(DeviceIndex device) override {
        const PaDeviceInfo* info = device_info(device);
        if (info == nullptr || info->name == nullptr) return std::nullopt;
        return std::string(info->name);
    }

    std::optional<DeviceIndex> default_device(StreamDirection direction) override {
        const PaDeviceIndex device =
            direction == StreamDirection::capture ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
        // A negative value cast to the unsigned `DeviceIndex` would become a huge index instead of
        // no device.
        if (device == paNoDevice || device < 0) return std::nullopt;
        return static_cast<DeviceIndex>(device);
    }

    std::vector<ConfigRange> config_ranges(DeviceIndex device, StreamDirection direction) override {
        const PaDeviceInfo* info = device_info(device);
        if (info == nullptr) throw Error("audio device is no longer present");
        const int widest = max_channels(*info, direction);
        std::vector<int> channel_counts;
        // The bounds and the search leave each usable count once: a widest count of 1 gives {1}, 2
        // gives {1, 2}, 8 gives {1, 2, 8}. A device without channels in this direction gives none,
        // and the result is then empty.
        for (const int channels : {1, 2, widest}) {
            if (channels >= 1 && channels <= widest &&
                std::find(channel_counts.begin(), channel_counts.end(), channels) == channel_counts.end()) {
                channel_counts.push_back(channels);
            }
        }
        std::vector<ConfigRange> ranges;
        // The order of the loops is the order of the result: 48 kHz before the default rate, fewer
        // channels before more, float before i16. A device whose default is 48 kHz is probed twice
        // at the same rate, and the search below drops the repeats.
        for (const double rate : {probed_rate, info->defaultSampleRate}) {
            for (const int channels : channel_counts) {
                for (const SampleFormat format : {SampleFormat::f32, SampleFormat::i16}) {
                    const PaStreamParameters parameters = stream_parameters(device, channels, format, direction);
                    const PaError supported =
                        direction == StreamDirection::capture ? Pa_IsFormatSupported(&parameters, nullptr, rate)
                                                              : Pa_IsFormatSupported(nullptr, &parameters, rate);
                    // A probe answers for a single rate, so the range starts and ends at it.
                    const ConfigRange range{channels, static_cast<int>(rate), static_cast<int>(rate), format};
                    if (supported == paFormatIsSupported &&
                        std::find(ranges.begin(), ranges.end(), range) == ranges.end()) {
                        ranges.push_back(range);
                    }
                }
            }
        }
        return ranges;
    }

    std::unique_ptr<AudioStream> build_capture_stream(DeviceIndex device, const StreamConfig& config,
                                                      CaptureCallback data, StreamErrorCallback error) override {
        auto state = std::make_unique<StreamState>();
        state->direction = StreamDirection::capture;
        state->capture = std::move(data);
        return open(device, config, std::move(state), std::move(error));
    }

    std::unique_ptr<AudioStream> build_playback_stream(DeviceIndex device, const StreamConfig& config,
                                                       PlaybackCallback data, StreamErrorCallback error) override {
        auto state = std::make_unique<StreamState>();
        state->direction = StreamDirection::playback;
        state->playback = std::move(data);
        return open(device, config, std::move(state), std::move(error));
    }

private:
    // The common end of both builders. `direction` must already be set in `state`, since it
    // decides the latency and which side of the stream is opened.
    static std::unique_ptr<AudioStream> open(DeviceIndex device, const StreamConfig& config,
                                             std::unique_ptr<StreamState> state, StreamErrorCallback error) {
        state->format = config.format;
        state->channels = config.channels;
        state->error = std::move(error);
        const PaStreamParameters parameters =
            stream_parameters(device, config.channels, config.format, state->direction);
        const bool capture = state->direction == StreamDirection::capture;
        PaStream* stream = nullptr;
        // PortAudio keeps the raw pointer to the state. Moving the `unique_ptr` into the stream
        // object below does not move the state itself, so the pointer stays valid; if opening
        // fails, the state is freed by the throw. With the buffer size unspecified, blocks may
        // differ in length from call to call, so the callbacks must take any size.
        const PaError code = Pa_OpenStream(&stream, capture ? &parameters : nullptr, capture ? nullptr : &parameters,
                                           config.sample_rate, paFramesPerBufferUnspecified, paNoFlag,
                                           stream_callback, state.get());
        if (code != paNoError) throw_pa(code);
        // PortAudio accepts this callback only while the stream is stopped, so it is set before
        // anyone can call `start`.
        Pa_SetStreamFinishedCallback(stream, stream_finished);
        return std::make_unique<PortAudioStream>(stream, std::move(state));
    }
};

}  // namespace

std::shared_ptr<AudioHost> default_audio_host() {
    // The local static is built once, even when several threads make the first call together, and
    // all callers then share its host.
    static SharedHostStart shared([] { return std::make_shared<PortAudioHost>(); }, audio_host_start_limit);
    return shared.get();
}

}  // namespace kestrion::audio
