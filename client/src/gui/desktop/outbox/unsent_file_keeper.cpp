#include "gui/desktop/outbox/unsent_file_keeper.hpp"

#include <condition_variable>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gui/desktop/outbox/outbox.hpp"
#include "gui/desktop/outbox/unsent_messages_file.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {
namespace {

using namespace std::chrono_literals;

// How soon a desktop that ended is noticed, and a file another program put in this desktop's place.
constexpr auto look_period = 2s;
// A keeper dropped without finish waits this long for what it carries out.
constexpr auto drop_bound = 1s;

struct Save {
    std::uint64_t version = 0;
    std::vector<UnsentMessageRecord> mine;
    std::uint64_t taken_through = 0;
};

std::optional<std::string> joined(const std::vector<std::string>& said) {
    if (said.empty()) return std::nullopt;
    return fmt::format("{}", fmt::join(said, ". "));
}

}  // namespace

struct UnsentFileKeeper::Core {
    std::string server;
    Deliver deliver;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::optional<Save> waiting;
    std::optional<Save> last;
    bool ending = false;
    bool taking_over = true;
    bool carrying_out = false;
    bool done = false;
    std::optional<std::string> last_failure;

    // The thread's own.
    std::unique_ptr<UnsentMessagesFile> file_;
    std::uint64_t saved_version = 0;
    bool looked = false;
    // What a look last failed with, so that a failure that lasts is told once.
    std::optional<std::string> keeping_failure;
    std::optional<std::string> taking_failure;
    std::optional<std::string> unkept;

    UnsentMessagesFile& file() {
        if (!file_) {
            const auto folder = settings_dir();
            if (!folder) throw Error("settings directory is unavailable");
            file_ = std::make_unique<UnsentMessagesFile>(*folder, server);
        }
        return *file_;
    }

    ResultData carry_out(Save save) {
        ResultData::UnsentSaved saved{.version = save.version, .failure = std::nullopt, .moved_aside = std::nullopt};
        saved_version = save.version;
        try {
            saved.moved_aside = joined(file().save(std::move(save.mine), save.taken_through));
            keeping_failure.reset();
        } catch (const std::exception& error) {
            saved.failure = error.what();
        }
        return saved;
    }

    void look(bool take_over) {
        std::vector<std::string> said;
        try {
            said = file().keep_own();
            keeping_failure.reset();
        } catch (const std::exception& error) {
            // What the desktop holds is no longer on disk: told as its last save's failure, which the
            // desktop tries again. A folder that cannot be made is said once there is something to keep.
            if (file_ && file_->holds_records() && keeping_failure != error.what()) {
                keeping_failure = error.what();
                deliver(ResultData::UnsentSaved{.version = saved_version, .failure = keeping_failure,
                                                .moved_aside = std::nullopt});
            }
        }
        ResultData::UnsentRestored restored;
        bool failure_changed = false;
        if (take_over) {
            try {
                TakenOver taken = file().take_over();
                restored.records = std::move(taken.records);
                // Read here: a file of theirs may sit on a disk that does not answer.
                for (const UnsentMessageRecord& record : restored.records) {
                    if (!record.file.empty()) restored.file_sizes[record.file] = file_bytes_or_zero(record.file);
                }
                restored.taken = taken.number;
                said.insert(said.end(), taken.said.begin(), taken.said.end());
                // Told when it changes: the desktop says its rows are not kept while it lasts.
                failure_changed = taking_failure.has_value() || unkept != taken.unkept;
                unkept = taken.unkept;
                restored.unkept = unkept;
                taking_failure.reset();
            } catch (const std::exception& error) {
                failure_changed = taking_failure != error.what();
                taking_failure = error.what();
                restored.failure = taking_failure;
            }
        }
        restored.moved_aside = joined(said);
        const bool tell = !looked || !restored.records.empty() || restored.moved_aside ||
                          (failure_changed && (restored.failure || take_over));
        looked = true;
        if (tell) deliver(std::move(restored));
    }
};

UnsentFileKeeper::UnsentFileKeeper(std::string server, Deliver deliver)
    : core_(std::make_shared<Core>()) {
    core_->server = std::move(server);
    core_->deliver = std::move(deliver);
    thread_ = std::thread([core = core_] { run(core); });
}

UnsentFileKeeper::~UnsentFileKeeper() {
    if (!thread_.joinable()) return;
    {
        const std::scoped_lock lock(core_->mutex);
        core_->ending = true;
    }
    core_->wake.notify_one();
    end_thread(drop_bound);
}

void UnsentFileKeeper::save(std::uint64_t version, std::vector<UnsentMessageRecord> mine, std::uint64_t taken_through) {
    {
        const std::scoped_lock lock(core_->mutex);
        core_->waiting = Save{version, std::move(mine), taken_through};
    }
    core_->wake.notify_one();
}

void UnsentFileKeeper::stop_taking_over() {
    const std::scoped_lock lock(core_->mutex);
    core_->taking_over = false;
}

bool UnsentFileKeeper::busy() const {
    const std::scoped_lock lock(core_->mutex);
    return core_->carrying_out || core_->waiting.has_value();
}

std::optional<std::string> UnsentFileKeeper::finish(std::vector<UnsentMessageRecord> mine, std::uint64_t taken_through,
                                                    std::chrono::milliseconds bound) {
    {
        const std::scoped_lock lock(core_->mutex);
        core_->last = Save{.version = 0, .mine = std::move(mine), .taken_through = taken_through};
        core_->ending = true;
    }
    core_->wake.notify_one();
    return end_thread(bound);
}

std::optional<std::string> UnsentFileKeeper::end_thread(std::chrono::milliseconds bound) {
    std::unique_lock lock(core_->mutex);
    if (!core_->finished.wait_for(lock, bound, [&] { return core_->done; })) {
        lock.unlock();
        // It ends with the process; it holds nothing of the keeper's.
        thread_.detach();
        return fmt::format("the disk did not answer within {:g} s", std::chrono::duration<double>(bound).count());
    }
    auto failure = core_->last_failure;
    lock.unlock();
    thread_.join();
    return failure;
}

void UnsentFileKeeper::run(const std::shared_ptr<Core>& core) {
    auto next_look = std::chrono::steady_clock::now();
    std::unique_lock lock(core->mutex);
    for (;;) {
        core->wake.wait_until(lock, next_look, [&] { return core->ending || core->waiting.has_value(); });
        if (core->ending) break;
        core->carrying_out = true;
        if (auto save = std::exchange(core->waiting, std::nullopt)) {
            lock.unlock();
            core->deliver(core->carry_out(std::move(*save)));
        } else {
            const bool take_over = core->taking_over;
            lock.unlock();
            core->look(take_over);
            next_look = std::chrono::steady_clock::now() + look_period;
        }
        lock.lock();
        core->carrying_out = false;
    }
    std::optional<Save> last = std::exchange(core->last, std::nullopt);
    lock.unlock();
    std::optional<std::string> failure;
    try {
        if (last) core->file().save(std::move(last->mine), last->taken_through);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // The files let go: what is in them is taken over once this process has ended.
    core->file_.reset();
    lock.lock();
    core->last_failure = std::move(failure);
    core->done = true;
    core->finished.notify_all();
}

}  // namespace kestrion::gui
