#include "gui/desktop/audio_device_listing.hpp"

#include <chrono>
#include <exception>
#include <thread>

namespace kestrion::gui {
namespace {

constexpr const char* no_microphone_text =
    "No microphone found: others will not hear you. Voice needs a sound server (PulseAudio or PipeWire).";
constexpr const char* no_output_text =
    "No output device found: you will not hear the call. Voice needs a sound server (PulseAudio or PipeWire).";

void apply_listing(Desktop& desktop, std::future<audio::AudioDevices>& listing) {
    try {
        auto devices = listing.get();
        desktop.input_devices = std::move(devices.inputs);
        desktop.output_devices = std::move(devices.outputs);
        desktop.audio_error.reset();
    } catch (const std::exception& error) {
        desktop.audio_error = error.what();
    }
    desktop.audio_devices_listed = true;
}

}  // namespace

void start_audio_device_listing(Desktop& desktop) {
    std::promise<audio::AudioDevices> answer;
    desktop.audio_listing = answer.get_future();
    // Detached: a sound server that never answers must not hold up the window's close either.
    std::thread([answer = std::move(answer), list = desktop.services.audio_devices, gui = desktop.services.gui]() mutable {
        try {
            answer.set_value(list());
        } catch (...) {
            answer.set_exception(std::current_exception());
        }
        gui->request_repaint();
    }).detach();
}

void collect_audio_device_listing(Desktop& desktop) {
    auto& listing = desktop.audio_listing;
    if (!listing.valid() || listing.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    apply_listing(desktop, listing);
}

void refresh_audio_devices(Desktop& desktop) {
    std::promise<audio::AudioDevices> answer;
    desktop.audio_listing = answer.get_future();
    try {
        answer.set_value(desktop.services.audio_devices());
    } catch (...) {
        answer.set_exception(std::current_exception());
    }
    apply_listing(desktop, desktop.audio_listing);
}

std::vector<std::string> audio_device_warnings(const Desktop& desktop) {
    if (!desktop.audio_devices_listed || desktop.audio_error) return {};
    std::vector<std::string> warnings;
    if (desktop.input_devices.empty()) warnings.emplace_back(no_microphone_text);
    if (desktop.output_devices.empty()) warnings.emplace_back(no_output_text);
    return warnings;
}

}  // namespace kestrion::gui
