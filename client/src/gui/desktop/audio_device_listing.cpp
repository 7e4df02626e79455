/*
 * Lists the audio devices on a background thread and brings the result into the desktop's state.
 * The thread fills a future and asks for a repaint; the per-frame call then finds the future ready
 * and applies it. A valid future means a listing is running or waits to be collected, and a
 * refresh asked for meanwhile is remembered and started after collection.
 */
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

// Taking the result leaves the future invalid, which marks it as collected. A failure keeps the
// earlier device lists and still counts as listed, so frames do not start one attempt after
// another.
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

// The zero wait only polls, so a frame is never held up.
bool audio_listing_running(const Desktop& desktop) {
    const auto& listing = desktop.audio_listing;
    return listing.valid() && listing.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void start_audio_device_listing(Desktop& desktop) {
    std::promise<audio::AudioDevices> answer;
    desktop.audio_listing = answer.get_future();
    // Detached: a sound server that never answers must not hold up the window's close either. Its
    // answer arrives through the future alone, so one that outlives the desktop reaches nothing.
    std::thread([answer = std::move(answer), list = desktop.services.audio_devices, gui = desktop.services.gui]() mutable {
        try {
            answer.set_value(list());
        } catch (...) {
            answer.set_exception(std::current_exception());
        }
        // Comes after the answer is set, so the frame it causes finds the future ready.
        gui->request_repaint();
    }).detach();
}

bool audio_devices_shown(const Desktop& desktop) {
    return desktop.screen.kind == Screen::Kind::Settings || desktop.voice_window_open;
}

}  // namespace

void list_audio_devices_once(Desktop& desktop) {
    if (!desktop.audio_listing.valid() && !desktop.audio_devices_listed) start_audio_device_listing(desktop);
}

void keep_audio_device_lists(Desktop& desktop) {
    // The first frame starts no listing unless the devices are on show, so it can be drawn first.
    if (desktop.first_frame_drawn || audio_devices_shown(desktop)) list_audio_devices_once(desktop);
    // This frame goes to the screen before the next one runs this.
    desktop.first_frame_drawn = true;
    collect_audio_device_listing(desktop);
}

void collect_audio_device_listing(Desktop& desktop) {
    if (audio_listing_running(desktop) || !desktop.audio_listing.valid()) return;
    apply_listing(desktop, desktop.audio_listing);
    // However many refreshes arrived during the run, they lead to one more listing.
    if (desktop.audio_listing_again) {
        desktop.audio_listing_again = false;
        start_audio_device_listing(desktop);
    }
}

void refresh_audio_devices(Desktop& desktop) {
    if (audio_listing_running(desktop)) {
        desktop.audio_listing_again = true;
        return;
    }
    start_audio_device_listing(desktop);
}

std::vector<std::string> audio_device_warnings(const Desktop& desktop) {
    // Before a listing, or after a failed one, empty lists do not prove that devices are missing.
    if (!desktop.audio_devices_listed || desktop.audio_error) return {};
    std::vector<std::string> warnings;
    if (desktop.input_devices.empty()) warnings.emplace_back(no_microphone_text);
    if (desktop.output_devices.empty()) warnings.emplace_back(no_output_text);
    return warnings;
}

}  // namespace kestrion::gui
