/*
 * Implements AudioHost over public fields that a test fills in before the code under test runs.
 * Building a stream records the device, the configuration and the data callback, which the test
 * then calls itself, so no audio thread exists. Streams keep a reference to the host and report
 * back to it, so the host must outlive them.
 */
#pragma once
// A host whose devices and ranges a test writes down, and whose streams the test drives by hand.

#include <optional>
#include <string>
#include <vector>

#include "audio/host.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::audio::test {

// An empty name stands for a device that cannot be named. Tests initialise the fields by position,
// so their order matters.
struct ScriptedDevice {
    std::optional<std::string> name;
    bool capture = false;
    bool playback = false;
    std::vector<ConfigRange> ranges;
};

class ScriptedHost final : public AudioHost {
public:
    std::vector<ScriptedDevice> devices;
    std::optional<DeviceIndex> default_capture;
    std::optional<DeviceIndex> default_playback;
    // When set, listing throws an Error with this text.
    std::optional<std::string> list_failure;
    std::optional<std::string> start_failure;

    // What the last built stream received, for the test to call.
    std::optional<DeviceIndex> opened_device;
    StreamConfig opened_config;
    CaptureCallback capture_callback;
    PlaybackCallback playback_callback;
    bool started = false;
    // Capture and playback streams share this count.
    int streams_closed = 0;

    std::vector<DeviceIndex> list_devices() override {
        if (list_failure) throw Error(*list_failure);
        std::vector<DeviceIndex> result;
        for (DeviceIndex index = 0; index < devices.size(); ++index) result.push_back(index);
        return result;
    }
    // An index outside the list throws std::out_of_range through at().
    bool can_capture(DeviceIndex device) override { return devices.at(device).capture; }
    bool can_play(DeviceIndex device) override { return devices.at(device).playback; }
    std::optional<std::string> device_name(DeviceIndex device) override { return devices.at(device).name; }
    std::optional<DeviceIndex> default_device(StreamDirection direction) override {
        return direction == StreamDirection::capture ? default_capture : default_playback;
    }
    // The direction is ignored: both directions get the same ranges.
    std::vector<ConfigRange> config_ranges(DeviceIndex device, StreamDirection) override {
        return devices.at(device).ranges;
    }

    // The error callback is dropped, so a test cannot report a stream error through this host.
    std::unique_ptr<AudioStream> build_capture_stream(DeviceIndex device, const StreamConfig& config,
                                                      CaptureCallback data, StreamErrorCallback) override {
        opened_device = device;
        opened_config = config;
        capture_callback = std::move(data);
        return std::make_unique<Stream>(*this);
    }
    std::unique_ptr<AudioStream> build_playback_stream(DeviceIndex device, const StreamConfig& config,
                                                       PlaybackCallback data, StreamErrorCallback) override {
        opened_device = device;
        opened_config = config;
        playback_callback = std::move(data);
        return std::make_unique<Stream>(*this);
    }

private:
    class Stream final : public AudioStream {
    public:
        explicit Stream(ScriptedHost& host) : host_(host) {}
        // Counts a stream even if its start threw.
        ~Stream() override { ++host_.streams_closed; }
        void start() override {
            // Fails before started is set, but after the build call has recorded its values.
            if (host_.start_failure) throw Error(*host_.start_failure);
            host_.started = true;
        }

    private:
        ScriptedHost& host_;
    };
};

}  // namespace kestrion::audio::test
