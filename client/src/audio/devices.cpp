/*
 * Lists and finds audio devices, picks a 48 kHz stream format, and carries sound between device
 * callbacks and mono frames of frame_samples. Starting a stream resolves the device name, chooses
 * a configuration and makes a FrameQueue: one end goes to the state the callback owns, the other
 * to the object returned. On capture the callback converts to float, averages the channels and
 * offers whole frames, which try_frame takes. On playback enqueue offers frames; the callback
 * gathers them into a run of samples, sheds standing delay and copies each sample to every
 * channel. Set-up failures are thrown as Error.
 */
#include "audio/devices.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include <fmt/format.h>

#include "protocol/core/error.hpp"

namespace kestrion::audio {
namespace {

constexpr float i16_scale = 1.0F / 32768.0F;  // 2^-15
constexpr float i16_peak = 32767.0F;
// Half of 65535, so that -1 maps to 0 and +1 to 65535.
constexpr float u16_half_span = 32767.5F;
// Enough for the blocks hosts deliver at 48 kHz; larger blocks grow the buffer once.
constexpr std::size_t expected_block_samples = 8192;

std::vector<std::string> sorted_names(AudioHost& host, bool capture) {
    std::vector<std::string> names;
    for (const DeviceIndex device : host.list_devices()) {
        if (!(capture ? host.can_capture(device) : host.can_play(device))) continue;
        if (auto name = host.device_name(device)) names.push_back(std::move(*name));
    }
    // unique drops only neighbouring duplicates, so the sort must come first. Devices that share a
    // name become one entry, and find_device opens the first of them that fits.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

int format_rank(SampleFormat format) {
    switch (format) {
        case SampleFormat::f32: return 0;
        case SampleFormat::i16: return 1;
        case SampleFormat::u16: return 2;
        default: return 3;
    }
}

// The formats that queue_input and fill have overloads for; both start methods refuse others
// before building a stream.
bool is_stream_format(SampleFormat format) {
    return format == SampleFormat::i16 || format == SampleFormat::u16 || format == SampleFormat::f32;
}

}  // namespace

AudioDevices devices(AudioHost& host) { return {sorted_names(host, true), sorted_names(host, false)}; }

AudioDevices devices() { return devices(*default_audio_host()); }

// The system default counts as present even when `names` is empty; whether there is one shows only
// in find_device.
bool selection_exists(std::string_view name, const std::vector<std::string>& names) {
    return name == system_default_device || std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<ConfigRange> choose_config_range(const std::vector<ConfigRange>& ranges) {
    std::optional<ConfigRange> best;
    // Smaller is better, and the channel count weighs more than the format: mono i16 gives (0, 1)
    // and beats stereo f32 with (1, 0).
    auto key = [](const ConfigRange& range) { return std::tuple(std::abs(range.channels - 1), format_rank(range.format)); };
    for (const ConfigRange& range : ranges) {
        // Nothing here resamples, so a range that leaves out sample_rate is of no use.
        if (range.min_sample_rate > sample_rate || range.max_sample_rate < sample_rate) continue;
        // The strict comparison keeps the earlier range on a tie.
        if (!best || key(range) < key(*best)) best = range;
    }
    return best;
}

// The format may still be one that is_stream_format refuses: it ranks last but wins when the
// device offers nothing else at this channel count.
StreamConfig voice_config(AudioHost& host, DeviceIndex device, StreamDirection direction) {
    const auto range = choose_config_range(host.config_ranges(device, direction));
    if (!range) throw Error("audio device does not support 48 kHz PCM");
    return {range->channels, sample_rate, range->format};
}

DeviceIndex find_device(AudioHost& host, std::string_view name, StreamDirection direction) {
    const bool capture = direction == StreamDirection::capture;
    if (name == system_default_device) {
        if (auto device = host.default_device(direction)) return *device;
        throw Error(capture ? "no default microphone" : "no default speaker");
    }
    for (const DeviceIndex device : host.list_devices()) {
        // The same filter as in sorted_names, so a name listed for one direction is not matched to
        // a device that only works in the other.
        if (!(capture ? host.can_capture(device) : host.can_play(device))) continue;
        if (host.device_name(device) == name) return device;
    }
    throw Error(fmt::format("{} is no longer available: {}", capture ? "microphone" : "speaker", name));
}

float i16_to_float(std::int16_t sample) { return static_cast<float>(sample) * i16_scale; }

// 0 becomes -1 and the midpoint 32768 becomes exactly 0.
float u16_to_float(std::uint16_t sample) { return static_cast<float>(sample) * i16_scale - 1.0F; }

std::int16_t float_to_i16(float sample) {
    // clamp lets NaN through, and casting NaN to an integer is undefined.
    if (std::isnan(sample)) return 0;
    // Clamped before the cast, since a float outside the integer's range is undefined to convert.
    // The cast drops the fraction: 0.5 gives 16383.5, stored as 16383.
    return static_cast<std::int16_t>(std::clamp(sample * i16_peak, -32768.0F, 32767.0F));
}

std::uint16_t float_to_u16(float sample) {
    // Silence in an unsigned format is the middle of the range, not zero.
    if (std::isnan(sample)) return static_cast<std::uint16_t>(u16_half_span);
    return static_cast<std::uint16_t>(std::clamp((sample + 1.0F) * u16_half_span, 0.0F, 65535.0F));
}

// Both buffers get their room here, so that the audio callback seldom has to allocate; `pending_`
// never holds more than one frame.
CaptureState::CaptureState(FrameSender sender, int channels) : sender_(std::move(sender)), channels_(channels) {
    pending_.reserve(frame_samples);
    converted_.reserve(expected_block_samples);
}

void CaptureState::queue_input(std::span<const std::int16_t> block) {
    converted_.resize(block.size());
    std::transform(block.begin(), block.end(), converted_.begin(), i16_to_float);
    queue_floats(converted_);
}

void CaptureState::queue_input(std::span<const std::uint16_t> block) {
    converted_.resize(block.size());
    std::transform(block.begin(), block.end(), converted_.begin(), u16_to_float);
    queue_floats(converted_);
}

void CaptureState::queue_input(std::span<const float> block) {
    converted_.assign(block.begin(), block.end());
    queue_floats(converted_);
}

void CaptureState::queue_floats(std::span<const float> block) {
    if (channels_ <= 0) return;
    const auto channels = static_cast<std::size_t>(channels_);
    // Samples at the end that do not fill every channel are left out.
    for (std::size_t start = 0; start + channels <= block.size(); start += channels) {
        float sum = 0.0F;
        for (std::size_t channel = 0; channel < channels; ++channel) sum += block[start + channel];
        // The mean of the channels: 0.5 and -0.1 give 0.2. The clamp matters for float input,
        // which may exceed full scale.
        pending_.push_back(std::clamp(sum / static_cast<float>(channels), -1.0F, 1.0F));
        // A part frame stays in `pending_` for the next block. With 960-sample frames and mono
        // blocks of 512, the second block completes a frame and leaves 64 samples.
        if (pending_.size() == frame_samples) {
            AudioFrame frame(pending_.begin(), pending_.end());
            sender_.offer(std::move(frame));
            pending_.clear();
        }
    }
}

// At least one channel, because fill_with divides by the count and steps by it.
PlaybackQueue::PlaybackQueue(FrameReceiver receiver, int channels)
    : receiver_(std::move(receiver)), channels_(std::max(channels, 1)) {}

// Empties the receiver before each block, so that the whole backlog is in `samples_`, where
// shed_standing_delay measures it.
void PlaybackQueue::take_waiting_frames() {
    while (auto frame = receiver_.take()) samples_.insert(samples_.end(), frame->begin(), frame->end());
}

float PlaybackQueue::next_sample() {
    // When the queue runs dry the card gets silence, and playing resumes with the next frame.
    if (samples_.empty()) return 0.0F;
    const float sample = samples_.front();
    samples_.pop_front();
    return sample;
}

// Cut at the front, just after what the card played last, so the fade starts from the sample it expects.
void PlaybackQueue::shed_standing_delay(std::size_t block_samples) {
    // What would be left once this block has been played; zero when the queue cannot fill it.
    const std::size_t spare = samples_.size() > block_samples ? samples_.size() - block_samples : 0;
    const auto least = standing_.observe(spare, block_samples);
    if (!least) return;
    const std::size_t region = std::min(samples_.size(), cut_region_.size());
    // choose_cut and fade_across_cut need one contiguous span, so they work on a copy of the
    // queue's front.
    std::copy_n(samples_.begin(), region, cut_region_.begin());
    const std::span<float> samples(cut_region_.data(), region);
    const std::size_t cut = choose_cut(samples, *least - spare_margin);
    if (cut == 0) return;
    fade_across_cut(samples, cut);
    const auto cut_at = samples_.begin() + static_cast<std::ptrdiff_t>(cut);
    // The fade changed the samples just after the cut, so these go back to their places before the
    // front is erased. With a cut of 480, samples from 480 on are written back and 0 to 479
    // removed.
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(cut), samples.end(), cut_at);
    samples_.erase(samples_.begin(), cut_at);
}

template <typename Sample, typename Convert>
void PlaybackQueue::fill_with(std::span<Sample> block, Convert convert) {
    take_waiting_frames();
    const auto channels = static_cast<std::size_t>(channels_);
    // Counted in mono samples and rounded up to match the loop below: 5 values on 2 channels take
    // 3 samples from the queue.
    shed_standing_delay((block.size() + channels - 1) / channels);
    for (std::size_t start = 0; start < block.size(); start += channels) {
        const Sample value = convert(next_sample());
        // The last group may be shorter than the channel count.
        const std::size_t end = std::min(start + channels, block.size());
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(start), block.begin() + static_cast<std::ptrdiff_t>(end),
                  value);
    }
}

void PlaybackQueue::fill(std::span<std::int16_t> block) { fill_with(block, float_to_i16); }
void PlaybackQueue::fill(std::span<std::uint16_t> block) { fill_with(block, float_to_u16); }
void PlaybackQueue::fill(std::span<float> block) {
    fill_with(block, [](float sample) { return sample; });
}

// Given to the host as the error callback of both streams; it only reports, and does not restart
// the stream.
void audio_error(const std::string& message) { std::fprintf(stderr, "audio stream failed: %s\n", message.c_str()); }

VoiceCapture::VoiceCapture(std::shared_ptr<AudioHost> host, FrameReceiver receiver)
    : host_(std::move(host)), receiver_(std::move(receiver)) {}

VoiceCapture VoiceCapture::start(std::string_view device_name) { return start(default_audio_host(), device_name); }

VoiceCapture VoiceCapture::start(std::shared_ptr<AudioHost> host, std::string_view device_name) {
    const DeviceIndex device = find_device(*host, device_name, StreamDirection::capture);
    const StreamConfig config = voice_config(*host, device, StreamDirection::capture);
    auto queue = std::make_shared<FrameQueue>();
    if (!is_stream_format(config.format)) {
        throw Error(fmt::format("unsupported microphone sample format {}", sample_format_name(config.format)));
    }
    auto state = std::make_shared<CaptureState>(FrameSender(queue), config.channels);
    VoiceCapture capture(host, FrameReceiver(queue));
    // The callback holds its own shared pointer to the state, so the state lives as long as the
    // callback, wherever the VoiceCapture is moved.
    capture.stream_ = host->build_capture_stream(
        device, config, [state](CaptureBlock block) { std::visit([&](auto samples) { state->queue_input(samples); }, block); },
        audio_error);
    capture.stream_->start();
    return capture;
}

// Empty when no whole frame is waiting.
std::optional<AudioFrame> VoiceCapture::try_frame() { return receiver_.take(); }

VoicePlayback::VoicePlayback(std::shared_ptr<AudioHost> host, FrameSender sender)
    : host_(std::move(host)), sender_(std::move(sender)) {}

VoicePlayback VoicePlayback::start(std::string_view device_name) { return start(default_audio_host(), device_name); }

VoicePlayback VoicePlayback::start(std::shared_ptr<AudioHost> host, std::string_view device_name) {
    const DeviceIndex device = find_device(*host, device_name, StreamDirection::playback);
    const StreamConfig config = voice_config(*host, device, StreamDirection::playback);
    auto queue = std::make_shared<FrameQueue>();
    if (!is_stream_format(config.format)) {
        throw Error(fmt::format("unsupported speaker sample format {}", sample_format_name(config.format)));
    }
    // The ends are the other way round from capture: the callback receives and the returned object
    // sends.
    auto state = std::make_shared<PlaybackQueue>(FrameReceiver(queue), config.channels);
    VoicePlayback playback(host, FrameSender(queue));
    playback.stream_ = host->build_playback_stream(
        device, config, [state](PlaybackBlock block) { std::visit([&](auto samples) { state->fill(samples); }, block); },
        audio_error);
    playback.stream_->start();
    return playback;
}

void VoicePlayback::enqueue(AudioFrame&& frame) {
    // A frame of any other length is dropped without a report.
    if (frame.size() != frame_samples) return;
    sender_.offer(std::move(frame));
}

}  // namespace kestrion::audio
