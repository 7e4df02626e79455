#include "gui/desktop/unsent_messages_file.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/folder.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {
namespace {

constexpr std::string_view last_rounds_file = "unsent-messages.json";
constexpr std::string_view last_rounds_lock = "unsent-messages.lock";
constexpr std::string_view temporary_lock_suffix = ".tmp-new";

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

bool unchanged(const struct stat& now, const struct stat& then) {
    return platform::same_file(now, then) && now.st_size == then.st_size && now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == then.st_mtim.tv_nsec;
}

bool holds_records_of(const std::vector<UnsentMessageRecord>& records, const std::string& server) {
    return std::any_of(records.begin(), records.end(),
                       [&](const UnsentMessageRecord& record) { return record.server == server; });
}

// The shared lock of the last round, when no one holds it; never waits, and made when missing so that
// a desktop of that round starting meanwhile waits behind it.
platform::OpenFile lock_of_the_last_round(int config) {
    platform::OpenFile lock(-1);
    try {
        lock = platform::open_regular_file_at(config, last_rounds_lock, O_RDWR | O_CREAT,
                                              platform::FileOwner::this_user, unsent_file_mode);
    } catch (const std::system_error&) {
        return platform::OpenFile(-1);
    }
    return platform::try_lock(lock.get()) ? std::move(lock) : platform::OpenFile(-1);
}

}  // namespace

UnsentMessagesFile::UnsentMessagesFile(std::filesystem::path config, std::string server)
    : config_(std::move(config)), server_(std::move(server)), owner_(owner_name(platform::this_process())) {}

UnsentMessagesFile::~UnsentMessagesFile() {
    if (!folders_ || lock_.get() < 0) return;
    struct stat found {};
    const std::string name = lock_file_name(owner());
    if (platform::stat_at(folders_->unsent.get(), name, found) && platform::same_file(found, lock_found_)) {
        ::unlinkat(folders_->unsent.get(), name.c_str(), 0);
    }
}

bool UnsentMessagesFile::hold_folders(std::vector<std::string>& said) {
    if (folders_ && still_in_place(*folders_)) return false;
    folders_ = open_unsent_folders(config_, said);
    // A new folder holds nothing of this owner's yet.
    lock_ = platform::OpenFile(-1);
    written_.reset();
    nothing_here_.clear();
    return true;
}

void UnsentMessagesFile::hold_lock() {
    const int folder = folders_->unsent.get();
    const std::string name = lock_file_name(owner());
    struct stat found {};
    if (lock_.get() >= 0 && platform::stat_at(folder, name, found) && platform::same_file(found, lock_found_)) return;
    // Locked before it takes the name, so that the name never stands for an unlocked file of this owner.
    const std::string temporary = name + std::string(temporary_lock_suffix);
    ::unlinkat(folder, temporary.c_str(), 0);
    platform::OpenFile lock(
        ::openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, unsent_file_mode));
    if (lock.get() < 0) fail(errno, "cannot make " + (config_ / unsent_folder_name / temporary).string());
    if (!platform::try_lock(lock.get()) || ::fstat(lock.get(), &lock_found_) != 0 ||
        ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        fail(error, "cannot lock " + (config_ / unsent_folder_name / name).string());
    }
    lock_ = std::move(lock);
}

bool UnsentMessagesFile::records_as_left() const {
    struct stat found {};
    const bool present = platform::stat_at(folders_->unsent.get(), records_file_name(owner()), found);
    return written_ ? present && unchanged(found, *written_) : !present;
}

void UnsentMessagesFile::write_own() {
    std::vector<UnsentMessageRecord> own = mine_;
    for (const auto& [number, record] : held_) own.push_back(record);
    std::vector<UnsentMessageRecord> all = own;
    all.insert(all.end(), foreign_.begin(), foreign_.end());
    const std::string name = records_file_name(owner());
    write_records_at(*folders_, name, all);
    written_own_ = std::move(own);
    struct stat found {};
    if (!all.empty() && platform::stat_at(folders_->unsent.get(), name, found)) {
        written_ = found;
    } else {
        written_.reset();
    }
}

std::vector<std::string> UnsentMessagesFile::keep_own() { return keep_own(false); }

std::vector<std::string> UnsentMessagesFile::keep_own(bool write) {
    std::vector<std::string> said;
    write = hold_folders(said) || write;
    hold_lock();
    if (!records_as_left()) {
        // Another program wrote at this owner's name (or removed its file): what it added stays, and is
        // written with the rest.
        const std::string name = records_file_name(owner());
        ReadRecords read = read_records_at(folders_->unsent.get(), name);
        if (read.content.unfit) {
            said.push_back(move_records_aside(*folders_, folders_->unsent.get(), name, *read.content.unfit));
        } else if (!read.missing) {
            foreign_ = foreign_records(std::move(read.content.records), written_own_);
        }
        write = true;
    }
    if (write) write_own();
    return said;
}

std::vector<std::string> UnsentMessagesFile::save(std::vector<UnsentMessageRecord> mine, std::uint64_t taken_through) {
    mine_ = std::move(mine);
    std::erase_if(held_, [&](const auto& held) { return held.first <= taken_through; });
    return keep_own(true);
}

std::optional<std::string> UnsentMessagesFile::claim(int folder, const std::string& name) {
    const ReadRecords read = read_records_at(folder, name);
    if (read.missing) return std::nullopt;
    const auto known = nothing_here_.find(name);
    if (known != nothing_here_.end() && unchanged(read.found, known->second)) return std::nullopt;
    if (!read.content.unfit && !holds_records_of(read.content.records, server_)) {
        nothing_here_[name] = read.found;
        return std::nullopt;
    }
    // The one step desktops share: of those that rename the file, one finds it.
    std::string taken = taken_file_name(owner());
    if (::renameat2(folder, name.c_str(), folders_->unsent.get(), taken.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == ENOENT) return std::nullopt;
        fail(errno, "cannot take over " + name);
    }
    return taken;
}

std::optional<std::string> UnsentMessagesFile::claim_last_rounds_file() {
    const int config = folders_->config.get();
    struct stat found {};
    if (!platform::stat_at(config, last_rounds_file, found)) return std::nullopt;
    // Held (when free) from before the look for desktops of that round until the file has left its place.
    const platform::OpenFile shared_lock = lock_of_the_last_round(config);
    if (earlier_version_runs(config)) return std::nullopt;
    return claim(config, std::string(last_rounds_file));
}

TakenOver UnsentMessagesFile::take_over() {
    TakenOver taken;
    hold_folders(taken.said);
    const int folder = folders_->unsent.get();
    std::vector<std::string> claims;
    for (const std::string& name : platform::folder_entries(folder)) {
        const auto parsed = parse_unsent_file_name(name);
        if (!parsed) continue;
        // This owner's own taken files are left only by a take-over that failed half way.
        const bool own = parsed->owner == owner();
        if (own && parsed->kind == UnsentFileKind::taken) claims.push_back(name);
        if (own || owner_runs(folder, parsed->owner)) continue;
        if (parsed->kind == UnsentFileKind::lock || parsed->kind == UnsentFileKind::temporary) {
            // Left by an owner that ended without its close.
            ::unlinkat(folder, name.c_str(), 0);
        } else if (auto claimed = claim(folder, name)) {
            claims.push_back(std::move(*claimed));
        }
    }
    if (auto last_round = claim_last_rounds_file()) claims.push_back(std::move(*last_round));
    if (claims.empty()) return taken;

    std::vector<UnsentMessageRecord> passed_on;
    for (const std::string& name : claims) {
        ReadRecords read = read_records_at(folder, name);
        if (read.content.unfit) {
            taken.said.push_back(move_records_aside(*folders_, folder, name, *read.content.unfit));
            continue;
        }
        SharedOut shared = share_out(std::move(read.content.records), server_);
        taken.records.insert(taken.records.end(), shared.adopted.begin(), shared.adopted.end());
        passed_on.insert(passed_on.end(), shared.passed_on.begin(), shared.passed_on.end());
    }
    // In this owner's file before the taken files go, so that nothing is lost should it end meanwhile.
    // A failure between the steps (a full disk) leaves the taken files for the next look, which may then
    // show a record twice: never none.
    if (!taken.records.empty()) {
        const auto held_before = held_;
        for (const UnsentMessageRecord& record : taken.records) held_.emplace_back(take_overs_ + 1, record);
        try {
            hold_lock();
            write_own();
        } catch (...) {
            held_ = held_before;
            throw;
        }
        taken.number = ++take_overs_;
    }
    // A file of no owner, ended from the start: the first desktop of their server to look takes it.
    if (!passed_on.empty()) write_records_at(*folders_, records_file_name(owner_name(std::nullopt)), passed_on);
    for (const std::string& name : claims) ::unlinkat(folder, name.c_str(), 0);
    return taken;
}

std::vector<UnsentMessageRecord> load_unsent_messages() {
    const auto config = settings_dir();
    if (!config) return {};
    std::vector<UnsentMessageRecord> records;
    const auto append = [&](int folder, const std::string& name) {
        try {
            const ReadRecords read = read_records_at(folder, name);
            records.insert(records.end(), read.content.records.begin(), read.content.records.end());
        } catch (const std::system_error&) {
        }
    };
    append(AT_FDCWD, (*config / last_rounds_file).string());
    try {
        const auto folder = platform::open_folder_at(AT_FDCWD, *config / unsent_folder_name);
        for (const std::string& name : platform::folder_entries(folder.get())) {
            const auto parsed = parse_unsent_file_name(name);
            if (parsed && (parsed->kind == UnsentFileKind::records || parsed->kind == UnsentFileKind::taken)) {
                append(folder.get(), name);
            }
        }
    } catch (const std::system_error&) {
    }
    return records;
}

}  // namespace kestrion::gui
