#pragma once
// The user's own voice call as the desktop holds it: the one record that the Voice channel window, the
// background sync, the result loop and the supervision of its worker all read and change. A call
// exists exactly while its voice-call worker runs, so the window shows it joined, with "Leave voice",
// from the worker's start until its end. Where the call stands is what the worker reports in its
// status file, and the desktop renews the call's membership only while the worker's beat goes on.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "audio/voice_call_status.hpp"
#include "gui/desktop/process_spawner.hpp"
#include "protocol/core/uuid.hpp"

namespace kestrion::gui {

// How often the supervision reads the status file: as often as the worker beats.
inline constexpr std::chrono::seconds worker_status_read_period{1};
// A worker whose beat has not moved for this long has stopped answering (it is stopped, or stuck): the
// longest step that holds its loop (opening the sound devices) stays well below it.
inline constexpr std::chrono::seconds worker_silence_limit{25};

// What a worker's status file has said, and when its beat last moved.
class WorkerBeat {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // `started`: the worker's start, which counts as its first beat.
    explicit WorkerBeat(TimePoint started) : moved_(started), read_(started) {}

    // Whether the file is due to be read again at `now`.
    bool read_due(TimePoint now) const { return now - read_ >= worker_status_read_period; }
    // What the file held at `now` (nothing: missing or unreadable, which moves nothing).
    void saw(const std::optional<audio::VoiceCallStatus>& status, TimePoint now);
    // "starting" until the worker has said otherwise.
    audio::VoiceCallStage stage() const { return last_ ? last_->stage : audio::VoiceCallStage::starting; }
    // No beat for longer than `worker_silence_limit` at `now`.
    bool silent(TimePoint now) const { return now - moved_ > worker_silence_limit; }

private:
    std::optional<audio::VoiceCallStatus> last_;
    TimePoint moved_;
    TimePoint read_;
};

// The read of the status file, which is done on the call's files thread (a folder that stops answering
// never holds up a frame): asked by the supervision, its outcome taken by the next frame after it.
class CallStatusRead {
public:
    // Whether a read may be asked now: none is on its way.
    bool ask() {
        const std::scoped_lock lock(mutex_);
        return !std::exchange(asked_, true);
    }
    void put(std::optional<audio::VoiceCallStatus> status) {
        const std::scoped_lock lock(mutex_);
        outcome_.emplace(status);
    }
    // The outcome of the read asked last, once it is done; nothing while it is on its way.
    std::optional<std::optional<audio::VoiceCallStatus>> take() {
        const std::scoped_lock lock(mutex_);
        if (!outcome_) return std::nullopt;
        asked_ = false;
        return std::exchange(outcome_, std::nullopt);
    }

private:
    std::mutex mutex_;
    bool asked_ = false;
    std::optional<std::optional<audio::VoiceCallStatus>> outcome_;
};

// A call whose worker waits for its control file's first write: the call it ended, whose membership
// its join leaves.
struct CallStart {
    std::optional<Uuid> call_before;
    // The number of the call's first write of the file: an earlier one's outcome (the removal of the
    // call before in the same channel) is not this call's state.
    std::optional<std::uint64_t> first_write = std::nullopt;
};

struct OwnCall {
    Uuid server;
    Uuid channel;
    std::uint64_t number = 0;   // the join that started it (Desktop::voice_call)
    std::unique_ptr<ChildHandle> worker;
    std::filesystem::path control_file;
    std::filesystem::path status_file;
    // The desktop's own join went through: until then only the worker renews the membership.
    bool joined = false;
    WorkerBeat beat;
    // Set from the join until its worker is started.
    std::optional<CallStart> start = std::nullopt;
    std::shared_ptr<CallStatusRead> status_read = std::make_shared<CallStatusRead>();
};

}  // namespace kestrion::gui
