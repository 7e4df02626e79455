/*
 * Builds the text that steers a voice worker and the paths of the two files a call uses. Both
 * paths come from one helper, so a call's control and status files share a folder and differ only
 * in their extension. The folder is looked up again on each request, and the fallback one is
 * created and checked then, so asking for a path can touch the disk and throw.
 */
#include "gui/desktop/voice_control_file.hpp"

#include <cerrno>
#include <charconv>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "platform/user_dirs.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {
namespace {

constexpr mode_t private_folder_mode = 0700;

// The shortest text that reads back as the same float, in any locale: 0.5f gives "0.5".
// std::to_chars writes no terminating zero, so the string ends at result.ptr.
std::string float_text(float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Our own folder in the shared temporary directory, checked without following a link.
std::filesystem::path private_temporary_folder() {
    const auto folder = std::filesystem::temp_directory_path() / fmt::format("kestrion-{}", ::getuid());
    // An entry that already exists passes here whatever it is; the check below decides whether it
    // can be used.
    if (::mkdir(folder.c_str(), private_folder_mode) != 0 && errno != EEXIST) {
        throw Error(fmt::format("cannot create {}: {}", folder.string(), std::generic_category().message(errno)));
    }
    struct stat status {};
    // A link fails S_ISDIR even when it points to a folder. 0700 & 077 is 0 and passes; 0750 & 077
    // is 050 and is refused.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid() ||
        (status.st_mode & 077) != 0) {
        throw Error(fmt::format("{} is not a private folder of this user", folder.string()));
    }
    return folder;
}

}  // namespace

std::string voice_control_text(const VoiceControls& controls) {
    std::string text = fmt::format("{} {} {}\n", controls.muted ? 1 : 0, controls.deafened ? 1 : 0,
                                   controls.transmit ? 1 : 0);
    if (controls.volumes != nullptr) {
        for (const auto& [key, volume] : *controls.volumes) text += fmt::format("{} {}\n", key, float_text(volume));
    }
    text += fmt::format("sound {} {}\n", controls.soundboard_presses, static_cast<unsigned>(controls.soundboard_clip));
    return text;
}

std::filesystem::path private_runtime_folder() {
    const auto runtime = platform::user_runtime_dir();
    return runtime ? *runtime : private_temporary_folder();
}

namespace {

std::filesystem::path call_file_path(const Uuid& channel, std::string_view extension) {
    return private_runtime_folder() /
           fmt::format("kestrion-voice-{}-{}.{}", platform::current_process_id(), channel.to_string(), extension);
}

}  // namespace

std::filesystem::path voice_control_file_path(const Uuid& channel) { return call_file_path(channel, "state"); }

std::filesystem::path voice_status_file_path(const Uuid& channel) { return call_file_path(channel, "status"); }

}  // namespace kestrion::gui
