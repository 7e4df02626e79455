/*
 * Runs file writes one after another on a thread of its own. write files the newest request under
 * its file's name and wakes the thread; run takes the files in order, does the work with the mutex
 * released and hands the result to deliver. One mutex guards the queue and its flags, which busy
 * and finish read to tell whether work is left. The thread shares ownership of that state, so it
 * can go on after the writer is destroyed.
 */
#include "gui/desktop/settings_writer.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>

namespace kestrion::gui {
namespace {

using namespace std::chrono_literals;

// A writer dropped without finish waits this long for what it carries out.
constexpr auto drop_bound = 1s;

struct Asked {
    std::uint64_t number = 0;
    SettingsWriter::Write write;
    bool told = true;
};

}  // namespace

struct SettingsWriter::Core {
    Deliver deliver;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    // The files in the order their waiting write was first asked, and each one's newest write.
    std::deque<std::string> order;
    // Holds exactly the files named in order, each once; run depends on this when it extracts the
    // entry for a name it has popped.
    std::map<std::string, Asked> waiting;
    std::uint64_t last_number = 0;
    bool carrying_out = false;
    bool ending = false;
};

SettingsWriter::SettingsWriter(Deliver deliver) : core_(std::make_shared<Core>()) {
    // Set before the thread starts and not changed afterwards, so run may call it without the
    // lock.
    core_->deliver = std::move(deliver);
    thread_ = std::thread([core = core_] { run(core); });
}

SettingsWriter::~SettingsWriter() {
    // A close that has waited its bound already waits no more.
    if (!finished_) finish(drop_bound);
    {
        // Set under the lock, so the thread cannot miss the wake between testing its condition and
        // going to sleep.
        const std::scoped_lock lock(core_->mutex);
        core_->ending = true;
    }
    core_->wake.notify_one();
    // A bound of zero only asks whether the thread is idle. If so, it has nothing left but to see
    // ending and return, and the join is short.
    if (finish(0ms)) {
        thread_.join();
    } else {
        // It ends with the process; it holds nothing of the writer's.
        thread_.detach();
    }
}

std::uint64_t SettingsWriter::write(const std::string& file, Write write, bool told) {
    std::uint64_t number = 0;
    {
        const std::scoped_lock lock(core_->mutex);
        number = ++core_->last_number;
        // A replaced write keeps its file's place: asking for A, B, then A again runs the second
        // A, then B. A write already being carried out has left waiting, so a new one for that
        // file queues behind the rest.
        const auto [entry, added] = core_->waiting.insert_or_assign(file, Asked{number, std::move(write), told});
        if (added) core_->order.push_back(file);
    }
    core_->wake.notify_one();
    return number;
}

bool SettingsWriter::busy() const {
    const std::scoped_lock lock(core_->mutex);
    return core_->carrying_out || !core_->waiting.empty();
}

bool SettingsWriter::finish(std::chrono::milliseconds bound) {
    // Set even if the wait below runs out, so the destructor does not wait drop_bound on top.
    finished_ = true;
    std::unique_lock lock(core_->mutex);
    return core_->idle.wait_for(lock, bound, [&] { return !core_->carrying_out && core_->waiting.empty(); });
}

void SettingsWriter::run(const std::shared_ptr<Core>& core) {
    std::unique_lock lock(core->mutex);
    for (;;) {
        core->wake.wait(lock, [&] { return core->ending || !core->order.empty(); });
        // Empty here means that ending is set. Writes still queued at that point are carried out
        // before the loop ends.
        if (core->order.empty()) break;
        const std::string file = std::move(core->order.front());
        core->order.pop_front();
        Asked asked = std::move(core->waiting.extract(file).mapped());
        // Set before the lock is released, so busy and finish never see a moment when the write is
        // neither waiting nor being carried out.
        core->carrying_out = true;
        // A slow disk must not block callers of write or busy, which need this mutex.
        lock.unlock();
        std::optional<std::string> failure;
        try {
            asked.write();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // Delivered without the lock, so deliver may itself ask for another write, and before
        // carrying_out is cleared, so when finish returns true the told results have been handed
        // over.
        if (asked.told) {
            core->deliver(ResultData::SettingWritten{.file = file, .number = asked.number, .failure = std::move(failure)});
        }
        lock.lock();
        core->carrying_out = false;
        if (core->waiting.empty()) core->idle.notify_all();
    }
    core->idle.notify_all();
}

}  // namespace kestrion::gui
