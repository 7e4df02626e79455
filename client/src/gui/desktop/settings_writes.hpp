#pragma once
// What the frame thread knows of the writes of the desktop's own files (settings_writes.cpp): the
// threads that carry them out, and for each file the newest write asked and what its outcome says.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "gui/desktop/location.hpp"
#include "gui/desktop/settings_writer.hpp"

namespace kestrion::gui {

struct AskedWrite {
    std::uint64_t number = 0;
    // The status line's text of a failure, with "{}" for the reason.
    std::string failure_text = "{}";
    // The status line's text once it is written, and whether the event sound plays then.
    std::optional<std::string> saved_text = std::nullopt;
    bool sound_when_saved = false;
    // Called on the UI thread with the outcome (the failure, none once written), after the status line.
    std::function<void(const std::optional<std::string>& failure)> then = nullptr;
};

struct SettingsWrites {
    // The settings folder's files and the worker log's emptying.
    std::unique_ptr<SettingsWriter> writer;
    // The call's control and status files on a thread of their own: a settings folder that stops
    // answering never holds up what a call is told.
    std::unique_ptr<SettingsWriter> call_files;
    std::map<std::string, AskedWrite> asked;
};

}  // namespace kestrion::gui
