#pragma once
// The thread that carries out the desktop's small file writes (the settings files, the voice control
// file, emptying the worker log), so the frame thread never waits on a file. Each write names the file
// it changes: one asked while another of that file still waits takes its place, so the last one asked
// wins and an older content never lands over a newer one. Writes of different files go in the order
// asked. How a write went comes back through `deliver` as ResultData::SettingWritten, when it is told.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "gui/desktop/result_data.hpp"

namespace kestrion::gui {

class SettingsWriter {
public:
    using Deliver = std::function<void(ResultData)>;
    // Changes the file; throws with the failure.
    using Write = std::function<void()>;
    explicit SettingsWriter(Deliver deliver);
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;
    // Lets the writes asked go on for a short bound, then leaves a thread that a disk holds to the
    // process's end.
    ~SettingsWriter();

    // Asks for `write` of the file `file`; returns its number, which its SettingWritten carries when
    // `told`. A write of the same file still waiting gives way to it, and its result never comes.
    std::uint64_t write(const std::string& file, Write write, bool told = true);
    // Whether something is asked or being carried out (told or not yet).
    bool busy() const;
    // Waits at most `bound` for every write asked; false when the disk did not answer by then.
    bool finish(std::chrono::milliseconds bound);

private:
    struct Core;
    static void run(const std::shared_ptr<Core>& core);

    // Shared with the thread, which may outlive the writer when a disk stops answering.
    std::shared_ptr<Core> core_;
    std::thread thread_;
    bool finished_ = false;
};

}  // namespace kestrion::gui
