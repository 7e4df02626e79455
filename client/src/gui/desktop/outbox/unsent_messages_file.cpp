#include "gui/desktop/outbox/unsent_messages_file.hpp"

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
constexpr auto quiet_folder = std::chrono::seconds(1);

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// A folder or a disk that refuses to be written: what is in it can still be read.
bool refused_writing(const std::system_error& error) {
    return error.code() == std::errc::read_only_file_system || error.code() == std::errc::permission_denied ||
           error.code() == std::errc::operation_not_permitted;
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

FileIdentity identity_of(const struct stat& found) {
    return {.device = found.st_dev, .inode = found.st_ino, .size = found.st_size, .modified = found.st_mtim,
            .changed = found.st_ctim};
}

UnsentMessagesFile::UnsentMessagesFile(std::filesystem::path config, std::string server,
                                       std::chrono::milliseconds whole_looks)
    : config_(std::move(config)),
      server_(std::move(server)),
      owner_(owner_name(platform::this_process())),
      whole_looks_(whole_looks) {}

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
    folders_.reset();
    folders_ = open_unsent_folders(config_, said);
    // A new folder holds nothing of this owner's yet.
    lock_ = platform::OpenFile(-1);
    written_.reset();
    nothing_here_.clear();
    listed_.reset();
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
    return written_ ? present && identity_of(found) == identity_of(*written_) : !present;
}

void UnsentMessagesFile::write_own() {
    std::vector<UnsentMessageRecord> own = mine_;
    for (const auto& [number, record] : held_) own.push_back(record);
    std::vector<UnsentMessageRecord> all = own;
    all.insert(all.end(), foreign_.begin(), foreign_.end());
    const std::string name = records_file_name(owner());
    unwritten_ = true;
    write_records_at(*folders_, name, all);
    unwritten_ = false;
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
    write = hold_folders(said) || write || unwritten_;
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
    give_attempts(mine_);
    for (const UnsentMessageRecord& record : mine_) seen_.insert(record.attempt);
    std::erase_if(held_, [&](const auto& held) { return held.first <= taken_through; });
    unwritten_ = true;
    return keep_own(true);
}

UnsentMessagesFile::Looked UnsentMessagesFile::look_at_folders(std::vector<std::string>& said,
                                                               std::optional<std::string>& unkept) {
    Looked looked;
    try {
        hold_folders(said);
        looked.config = folders_->config.get();
        looked.unsent = folders_->unsent.get();
        looked.held = true;
        return looked;
    } catch (const std::system_error& error) {
        if (!refused_writing(error)) throw;
        folders_.reset();
        unkept = error.what();
    }
    // Read as they are: nothing made, nothing moved.
    looked.config_open = platform::OpenFile(::open(config_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    looked.config = looked.config_open.get();
    if (looked.config < 0) return looked;
    try {
        looked.unsent_open = platform::open_folder_at(looked.config, unsent_folder_name);
    } catch (const std::system_error&) {
        // None, or one that cannot be opened: nothing in it can be read.
    }
    looked.unsent = looked.unsent_open.get();
    return looked;
}

bool UnsentMessagesFile::passed_over(int folder, const std::string& name) const {
    const auto known = nothing_here_.find(name);
    if (known == nothing_here_.end()) return false;
    struct stat found {};
    return platform::stat_at(folder, name, found) && identity_of(found) == known->second;
}

std::optional<std::string> UnsentMessagesFile::claim(const Looked& looked, int folder, const std::string& name,
                                                     std::vector<UnsentMessageRecord>& in_place,
                                                     std::optional<std::string>& unkept) {
    ReadRecords read = read_records_at(folder, name);
    if (read.missing) return std::nullopt;
    if (!read.content.unfit && !holds_records_of(read.content.records, server_)) {
        nothing_here_[name] = identity_of(read.found);
        return std::nullopt;
    }
    if (looked.held) {
        // The one step desktops share: of those that rename the file, one finds it.
        std::string taken = taken_file_name(owner());
        if (::renameat2(folder, name.c_str(), looked.unsent, taken.c_str(), RENAME_NOREPLACE) == 0) return taken;
        const std::system_error refused(errno, std::generic_category(), "cannot take over " + name);
        if (refused.code() == std::errc::no_such_file_or_directory) return std::nullopt;
        if (!refused_writing(refused)) throw refused;
        unkept = refused.what();
    }
    // Shown from where it is; moved aside, or taken over, once it can be.
    if (!read.content.unfit) {
        for (UnsentMessageRecord& record : read.content.records) {
            if (record.server == server_) in_place.push_back(std::move(record));
        }
    }
    return std::nullopt;
}

std::optional<std::string> UnsentMessagesFile::claim_last_rounds_file(const Looked& looked,
                                                                      std::vector<UnsentMessageRecord>& in_place,
                                                                      std::optional<std::string>& unkept) {
    const int config = looked.config;
    const std::string name(last_rounds_file);
    struct stat found {};
    if (!platform::stat_at(config, name, found) || passed_over(config, name)) return std::nullopt;
    // Held (when free) from before the look for desktops of that round until the file has left its place.
    const platform::OpenFile shared_lock = lock_of_the_last_round(config);
    if (earlier_version_runs(config)) return std::nullopt;
    return claim(looked, config, name, in_place, unkept);
}

bool UnsentMessagesFile::list(int folder) {
    struct stat found {};
    if (::fstat(folder, &found) != 0) fail(errno, "cannot look at " + (config_ / unsent_folder_name).string());
    const auto now = std::chrono::steady_clock::now();
    // A folder changed within the last moments may change again within its clock's tick unseen.
    const auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(found.st_mtim.tv_sec) +
                                                               std::chrono::nanoseconds(found.st_mtim.tv_nsec));
    const bool settled = std::chrono::system_clock::now() - changed > quiet_folder;
    if (settled && listed_ == identity_of(found) && now < next_whole_look_) return false;
    listing_ = platform::folder_entries(folder);
    listed_ = settled ? std::optional(identity_of(found)) : std::nullopt;
    next_whole_look_ = now + whole_looks_;
    return true;
}

TakenOver UnsentMessagesFile::take_over() {
    TakenOver taken;
    std::optional<std::string> unkept;
    const Looked looked = look_at_folders(taken.said, unkept);
    std::vector<std::string> claims;
    std::vector<UnsentMessageRecord> in_place;
    if (looked.unsent >= 0) {
        const int folder = looked.unsent;
        const bool whole = list(folder);
        for (const std::string& name : listing_) {
            // Passed over, and the folder as it was: as it was then too, but for a rewrite in place.
            if (!whole && nothing_here_.contains(name)) continue;
            const auto parsed = parse_unsent_file_name(name);
            if (!parsed) continue;
            // This owner's own taken files are left only by a take-over that failed half way.
            const bool own = parsed->owner == owner();
            if (own && parsed->kind == UnsentFileKind::taken) claims.push_back(name);
            if (own || passed_over(folder, name) || owner_runs(folder, parsed->owner)) continue;
            if (parsed->kind == UnsentFileKind::lock || parsed->kind == UnsentFileKind::temporary) {
                // Left by an owner that ended without its close.
                if (looked.held) ::unlinkat(folder, name.c_str(), 0);
            } else if (auto claimed = claim(looked, folder, name, in_place, unkept)) {
                claims.push_back(std::move(*claimed));
            }
        }
    }
    if (looked.config >= 0) {
        if (auto last_round = claim_last_rounds_file(looked, in_place, unkept)) claims.push_back(std::move(*last_round));
    }

    std::vector<UnsentMessageRecord> adopted;
    std::vector<UnsentMessageRecord> passed_on;
    for (const std::string& name : claims) {
        ReadRecords read = read_records_at(looked.unsent, name);
        if (read.content.unfit) {
            if (looked.held) taken.said.push_back(move_records_aside(*folders_, looked.unsent, name, *read.content.unfit));
            continue;
        }
        SharedOut shared = share_out(std::move(read.content.records), server_);
        adopted.insert(adopted.end(), shared.adopted.begin(), shared.adopted.end());
        passed_on.insert(passed_on.end(), shared.passed_on.begin(), shared.passed_on.end());
    }
    SharedOut shown = share_out(std::move(in_place), server_);
    adopted.insert(adopted.end(), shown.adopted.begin(), shown.adopted.end());
    // One row for each attempt, whatever copies of it a taker that ended left.
    taken.records = unseen_attempts(std::move(adopted), seen_);
    std::set<std::string, std::less<>> passed;
    passed_on = unseen_attempts(std::move(passed_on), passed);
    if (!taken.records.empty()) {
        for (const UnsentMessageRecord& record : taken.records) held_.emplace_back(take_overs_ + 1, record);
        taken.number = ++take_overs_;
        unwritten_ = true;
    }
    // In this owner's file before the taken files go, so that nothing is lost should it end meanwhile; a
    // failure between the steps leaves the taken files for the next look, whose records are then known.
    if (looked.held && unwritten_) {
        try {
            hold_lock();
            write_own();
        } catch (const std::system_error& error) {
            if (!refused_writing(error)) throw;
            unkept = error.what();
        }
    }
    if (looked.held && !unwritten_) {
        // A file of no owner, ended from the start: the first desktop of their server to look takes it.
        if (!passed_on.empty()) write_records_at(*folders_, records_file_name(owner_name(std::nullopt)), passed_on);
        for (const std::string& name : claims) ::unlinkat(looked.unsent, name.c_str(), 0);
    }
    taken.unkept = unkept;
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
