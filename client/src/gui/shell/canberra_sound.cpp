#include "gui/shell/canberra_sound.hpp"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include <alsa/asoundlib.h>
#include <canberra.h>
#include <dlfcn.h>
#include <fmt/format.h>
#include <link.h>

#include "gui/desktop/worker_log.hpp"

namespace kestrion::gui {
namespace {

// Longer messages are cut: ALSA's are one short line each.
constexpr std::size_t alsa_message_bytes = 512;

// ALSA prints its own messages on the terminal: where it finds no device, every sound wrote a series of
// "ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default" lines. Each goes to the debug log
// instead, in ALSA's own words, beside the workers' sound messages. The desktop process plays nothing
// through ALSA but the event sound.
void log_alsa_message(const char* file, int line, const char* function, int error, const char* format, ...) {
    char message[alsa_message_bytes];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    std::string text = fmt::format("ALSA lib {}:{}:({}) {}", file, line, function, message);
    if (error != 0) text += fmt::format(": {}", snd_strerror(error));
    const auto directory = worker_log_dir();
    if (!directory) return;
    try {
        append_to_debug_log(*directory, debug_log_line(std::chrono::system_clock::now(), "event sound: " + text));
    } catch (const std::exception&) {
        // A log that cannot be written loses the message; the sound is silent either way.
    }
}

// libcanberra's back ends are modules in a folder of their own (libcanberra-0.30/libcanberra-alsa.so).
constexpr std::string_view backend_folder_prefix = "libcanberra-";

bool is_backend(const char* loaded_path) {
    if (loaded_path == nullptr || *loaded_path == '\0') return false;
    const std::filesystem::path path(loaded_path);
    return path.parent_path().filename().string().starts_with(backend_folder_prefix);
}

// The ALSA back end plays each sound on a thread of its own, and that thread is still returning through
// the back end's code when ca_context_destroy, told the sound is over, unloads the module: the process
// then jumps into unmapped memory. Loaded back ends therefore stay mapped until the process ends.
void keep_backends_loaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) -> int {
            // The handle is never closed: keeping the module is the point.
            if (is_backend(info->dlpi_name)) ::dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace

CanberraSound::CanberraSound() {
    snd_lib_error_set_handler(log_alsa_message);
    if (ca_context_create(&context_) != CA_SUCCESS) {
        context_ = nullptr;
        return;
    }
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Kestrion Messenger", nullptr);
    // Opening loads the back end now rather than at the first sound, so it can be kept loaded; with no
    // sound system the open fails and every sound is silently dropped.
    if (ca_context_open(context_) == CA_SUCCESS) keep_backends_loaded();
}

CanberraSound::~CanberraSound() {
    if (context_ != nullptr) ca_context_destroy(context_);
}

void CanberraSound::play() {
    // Asynchronous: libcanberra plays on its own thread; a missing theme or sound server is ignored.
    if (context_ != nullptr) ca_context_play(context_, 0, CA_PROP_EVENT_ID, "message-new-instant", nullptr);
}

}  // namespace kestrion::gui
