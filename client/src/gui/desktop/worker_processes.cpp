// Starting media workers with the worker log as their output, the voice control file, and the direct
// video worker.

#include <exception>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/voice_control_file.hpp"
#include "gui/desktop/worker_arguments.hpp"
#include "gui/desktop/worker_log.hpp"
#include "gui/desktop/worker_stop.hpp"
#include "protocol/core/error.hpp"
#include "protocol/remote_input/text_rules.hpp"

namespace kestrion::gui {
namespace {

constexpr const char* loopback_device_variable = "KESTRION_WINDOWS_AUDIO_DEVICE";

// The worker log is rotated, opened and given its header line on the worker's output thread, so a
// start never waits on the log's disk.
SpawnRequest worker_request(const std::string& server_url, const std::vector<std::string>& arguments,
                            std::chrono::system_clock::time_point now) {
    const auto log_dir = worker_log_dir();
    if (!log_dir) throw Error("diagnostics directory is unavailable");
    SpawnRequest request;
    request.arguments = {"--server", server_url};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.output_file = *log_dir / worker_log_name;
    request.output_started = now;
    return request;
}

}  // namespace

std::unique_ptr<ChildHandle> Desktop::launch_media_command(const std::vector<std::string>& arguments) {
    return services.spawner->spawn(worker_request(server_url, arguments, services.clock->wall_now()));
}

std::unique_ptr<ChildHandle> Desktop::launch_screen_command(const std::vector<std::string>& arguments) {
    const std::string device(remote_input::trim_white_space(loopback_device));
    for (const auto& argument : arguments) {
        if (argument == "--system-audio" && device.empty()) throw Error("choose a Windows loopback audio device");
    }
    SpawnRequest request = worker_request(server_url, arguments, services.clock->wall_now());
    request.added_environment.emplace(loopback_device_variable, device);
    return services.spawner->spawn(request);
}

void Desktop::write_voice_controls() {
    if (!own_call) return;
    // Push-to-talk holds the microphone shut while its key is up and opens it past the voice gate while it
    // is held; without push-to-talk the voice gate and its threshold decide.
    const bool push_to_talk = voice_settings.push_to_talk;
    const VoiceControls controls{muted || (push_to_talk && !talking), deafened, push_to_talk && talking, &volumes,
                                 soundboard_presses, soundboard_clip};
    const std::uint64_t written = write_call_file(own_call->control_file, voice_control_text(controls));
    if (own_call->start && !own_call->start->first_write) own_call->start->first_write = written;
}

void Desktop::start_p2p_video_host(const Uuid& request, const std::string& viewer_key) {
    auto arguments = p2p_share_desktop_arguments(direct_video_address, request, viewer_key, share_settings());
    auto child = launch_screen_command(arguments);
    direct_video = DirectVideo{std::move(child), request, true, server_of_request(request),
                               "Connecting direct game stream to viewer"};
    control_stop_note.reset();
    status = direct_video->connecting_text;
}

void Desktop::start_p2p_video_viewer(const Uuid& request, const std::string& host_key) {
    auto arguments = p2p_watch_screen_arguments(request, host_key, direct_video_address);
    auto child = launch_media_command(arguments);
    direct_video = DirectVideo{std::move(child), request, false, server_of_request(request),
                               "Waiting for direct game stream on " + direct_video_address};
    control_stop_note.reset();
    status = direct_video->connecting_text;
}

void Desktop::stop_p2p_video() {
    if (!direct_video) return;
    auto video = std::move(*direct_video);
    direct_video.reset();
    if (video.child) kill_worker(*video.child);
}

}  // namespace kestrion::gui
