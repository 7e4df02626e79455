#pragma once
// The device list asked for in a process of its own: the executable again, in a hidden mode. Listing
// loads the sound libraries and their plugins (ALSA's load dozens of libraries, a codec library among
// them), and a broken set-up can end the process that lists: PortAudio's ALSA host aborts on an
// assertion when the configuration names no devices. Apart, that costs a window nothing; the failure
// comes back as the listing's error, with the last words the process wrote.

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "audio/devices.hpp"
#include "audio/shared_host_start.hpp"

namespace kestrion::platform {
class ExitStatus;
}

namespace kestrion::audio {

// The first argument that makes a run of the executable list the devices and nothing else.
inline constexpr std::string_view device_listing_switch = "--kestrion-list-audio-devices";
// The listing process's own host start has audio_host_start_limit; this is for the rest of it.
inline constexpr std::chrono::seconds device_listing_limit = audio_host_start_limit + std::chrono::seconds(5);

// The listing process: lists the machine's devices and writes them, or why they could not be listed, as
// one JSON line to `output`. Returns the exit status.
int write_device_listing(std::FILE* output);

// What the listing process reported: its output (standard output and error together) and how it ended.
// Throws Error with the reason when it gave no list.
AudioDevices read_device_listing(std::string_view output, const platform::ExitStatus& ended);

// The running executable, as the desktop names it to its children.
inline constexpr const char* running_executable = "/proc/self/exe";

// Runs `executable` with the switch and reads its answer. Throws Error when the process cannot be
// started, gives no list, or takes longer than `limit` (it is then killed).
AudioDevices devices_listed_apart(const std::string& executable,
                                  std::chrono::milliseconds limit = device_listing_limit);

}  // namespace kestrion::audio
