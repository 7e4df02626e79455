/*
 * Queues restore and save requests under a mutex and carries them out one at a time on a worker
 * thread, which passes each result to the callback. The file object is used without the mutex, so
 * save_now() relies on stop() having joined that thread first.
 */
#include "gui/desktop/unsent_file_keeper.hpp"

#include "gui/desktop/unsent_messages_file.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {

// thread_ is declared last, so run() starts with the mutex, queue and flags already built.
UnsentFileKeeper::UnsentFileKeeper(std::string server, Deliver deliver)
    : server_(std::move(server)), deliver_(std::move(deliver)), thread_([this] { run(); }) {}

UnsentFileKeeper::~UnsentFileKeeper() { stop(); }

void UnsentFileKeeper::restore() {
    {
        const std::scoped_lock lock(mutex_);
        tasks_.emplace_back(std::monostate{});
    }
    wake_.notify_one();
}

void UnsentFileKeeper::save(std::uint64_t version, std::vector<UnsentMessageRecord> mine) {
    {
        const std::scoped_lock lock(mutex_);
        // Only the back is looked at, so a restore keeps its place: with restore and version 4
        // queued, version 5 leaves restore and 5. A save under way has already left the queue.
        if (!tasks_.empty() && std::holds_alternative<Save>(tasks_.back())) {
            tasks_.back() = Save{version, std::move(mine)};
        } else {
            tasks_.emplace_back(Save{version, std::move(mine)});
        }
    }
    wake_.notify_one();
}

bool UnsentFileKeeper::busy() const {
    const std::scoped_lock lock(mutex_);
    return carrying_out_ || !tasks_.empty();
}

void UnsentFileKeeper::stop() {
    {
        const std::scoped_lock lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

std::optional<std::string> UnsentFileKeeper::save_now(std::vector<UnsentMessageRecord> mine) {
    try {
        file().replace_own(std::move(mine));
        return std::nullopt;
    } catch (const std::exception& error) {
        return error.what();
    }
}

// Opened on first use; a throw leaves file_ empty, so the next call tries again.
UnsentMessagesFile& UnsentFileKeeper::file() {
    if (!file_) {
        const auto folder = settings_dir();
        if (!folder) throw Error("settings directory is unavailable");
        file_ = std::make_unique<UnsentMessagesFile>(*folder, server_);
    }
    return *file_;
}

ResultData UnsentFileKeeper::carry_out(Task task) {
    if (auto* save = std::get_if<Save>(&task)) {
        ResultData::UnsentSaved saved{.version = save->version, .failure = std::nullopt, .moved_aside = std::nullopt};
        try {
            saved.moved_aside = file().replace_own(std::move(save->mine)).moved_aside;
        } catch (const std::exception& error) {
            saved.failure = error.what();
        }
        return saved;
    }
    ResultData::UnsentRestored restored;
    try {
        auto outcome = file().adopt();
        restored.records = std::move(outcome.adopted);
        restored.moved_aside = std::move(outcome.moved_aside);
    } catch (const std::exception& error) {
        restored.failure = error.what();
    }
    return restored;
}

void UnsentFileKeeper::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return ending_ || !tasks_.empty(); });
        // The queue can be empty here only when ending_ is set, so tasks queued before stop()
        // still run.
        if (tasks_.empty()) return;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        // Set under the same lock as the pop, so busy() sees no gap between them.
        carrying_out_ = true;
        lock.unlock();
        deliver_(carry_out(std::move(task)));
        lock.lock();
        carrying_out_ = false;
    }
}

}  // namespace kestrion::gui
