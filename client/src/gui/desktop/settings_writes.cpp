// The desktop's own files, written off the frame thread: what the user set is the desktop's state at
// once, and its file follows on the writers' threads (settings_writer.hpp). The status line tells a
// write's failure, or its success where the user asked for the save, once the newest write of that file
// has been carried out; an older one's outcome is not the file's.
#include <algorithm>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/worker_log.hpp"
#include "platform/atomic_file.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {
namespace {

using namespace std::chrono_literals;

// The close's wait for the writes still asked, once the window has gone: a write takes milliseconds,
// so only a disk that stopped answering reaches it.
constexpr std::chrono::milliseconds settings_write_bound = 1s;
constexpr mode_t call_file_mode = 0600;
constexpr const char* voice_settings_saved_text = "Voice settings saved";

// The writers' names of the settings files (any text that tells the files apart).
constexpr const char* last_location_key = "last-location";
constexpr const char* voice_settings_key = "voice-settings";
constexpr const char* display_name_key = "display-name";
constexpr const char* worker_log_key = "worker-log";

}  // namespace

void Desktop::start_settings_writers() {
    const auto deliver = [sender = result_sender, gui = services.gui](ResultData result) mutable {
        sender.send(std::move(result));
        gui->request_repaint();
    };
    settings_writes.writer = std::make_unique<SettingsWriter>(deliver);
    settings_writes.call_files = std::make_unique<SettingsWriter>(deliver);
}

void Desktop::ask_settings_write(const std::string& file, SettingsWriter::Write write, AskedWrite said) {
    said.number = settings_writes.writer->write(file, std::move(write));
    settings_writes.asked[file] = std::move(said);
}

void Desktop::keep_last_location(LastLocation location, std::string failure_text) {
    last_location = location;
    ask_settings_write(last_location_key, [location = std::move(location)] { save_last_location(location); },
                       AskedWrite{.failure_text = std::move(failure_text)});
}

void Desktop::keep_voice_settings() {
    ask_settings_write(voice_settings_key, [settings = voice_settings] { save_voice_settings(settings); },
                       AskedWrite{.saved_text = voice_settings_saved_text,
                                  .sound_when_saved = voice_settings.sound_effects});
}

void Desktop::keep_display_name(std::string name, std::function<void(const std::optional<std::string>&)> then) {
    ask_settings_write(display_name_key, [name = std::move(name)] { save_display_name(name); },
                       AskedWrite{.then = std::move(then)});
}

void Desktop::clear_worker_log_later() {
    // Emptying it fails without a word, save for a log that is not the user's own file.
    ask_settings_write(worker_log_key, [directory = worker_log_dir()] {
        if (auto refused = clear_worker_log(directory)) throw Error(*refused);
    }, AskedWrite{});
}

std::uint64_t Desktop::write_call_file(const std::filesystem::path& path, std::string content) {
    // A write that fails is left: the next change writes the whole file again. Its outcome is told for
    // a call whose worker waits for the file (start_call_worker).
    return settings_writes.call_files->write(path.string(), [path, content = std::move(content)] {
        platform::write_file_atomically(path, content, call_file_mode, platform::Durability::transient);
    });
}

void Desktop::remove_call_file(const std::filesystem::path& path) {
    settings_writes.call_files->write(path.string(), [path] {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }, false);
}

void Desktop::on_result(ResultData::SettingWritten&& result) {
    // Written or not (as before the file's thread, a failed write starts the worker all the same): any
    // write done since the join holds this call's state.
    if (own_call && own_call->start && own_call->start->first_write && result.file == own_call->control_file.string() &&
        result.number >= *own_call->start->first_write) {
        start_call_worker();
    }
    const auto asked = settings_writes.asked.find(result.file);
    // A newer write of the file is on its way: its outcome tells.
    if (asked == settings_writes.asked.end() || asked->second.number != result.number) return;
    const AskedWrite said = std::move(asked->second);
    settings_writes.asked.erase(asked);
    if (result.failure) {
        status = fmt::format(fmt::runtime(said.failure_text), *result.failure);
    } else if (said.saved_text) {
        if (said.sound_when_saved) play_sfx(true);
        status = *said.saved_text;
    }
    if (said.then) said.then(result.failure);
}

void Desktop::finish_settings_writes() {
    const auto deadline = std::chrono::steady_clock::now() + settings_write_bound;
    bool written = true;
    for (auto* writer : {&settings_writes.writer, &settings_writes.call_files}) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (*writer && !(*writer)->finish(std::max(left, std::chrono::milliseconds::zero()))) written = false;
    }
    if (!written) {
        fmt::print(stderr, "kestrion: a settings file was still being written after {} s; Kestrion closed without it\n",
                   std::chrono::duration<double>(settings_write_bound).count());
    }
}

}  // namespace kestrion::gui
