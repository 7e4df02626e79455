#include "gui/desktop/unsent_messages_file.hpp"

#include <array>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/file_lock.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {
namespace {

constexpr std::string_view unsent_file_name = "unsent-messages.json";
constexpr std::string_view unsent_lock_name = "unsent-messages.lock";
constexpr std::string_view owners_folder = "unsent-owners";
constexpr std::string_view owner_lock_suffix = ".lock";
constexpr std::string_view aside_stem = "unsent-messages.unreadable";
constexpr std::string_view aside_suffix = ".json";
// Only the user may read what the user wrote and did not send.
constexpr mode_t unsent_file_mode = 0600;
constexpr mode_t owners_folder_mode = 0700;
constexpr std::size_t owner_id_bytes = 16;
// Far beyond any number of files a person leaves aside; only ends a folder that refuses every name.
constexpr int aside_names_tried = 10000;

std::string new_owner_id() {
    std::array<unsigned char, owner_id_bytes> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    std::string id;
    for (const unsigned char byte : bytes) id += fmt::format("{:02x}", byte);
    return id;
}

std::filesystem::path owner_lock_path(const std::filesystem::path& folder, std::string_view owner) {
    return folder / owners_folder / (std::string(owner) + std::string(owner_lock_suffix));
}

// An owner id names a lock file: only what new_owner_id makes can, so no record reaches outside the folder.
bool is_owner_id(std::string_view owner) {
    if (owner.size() != 2 * owner_id_bytes) return false;
    return owner.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool try_lock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void create_private_folder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), owners_folder_mode);
}

}  // namespace

std::vector<UnsentMessageRecord> with_own_records(std::vector<UnsentMessageRecord> records, std::string_view owner,
                                                  const std::vector<UnsentMessageRecord>& mine) {
    std::erase_if(records, [&](const UnsentMessageRecord& record) { return record.owner == owner; });
    for (UnsentMessageRecord record : mine) {
        record.owner = std::string(owner);
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<UnsentMessageRecord> adopt_orphans(std::vector<UnsentMessageRecord>& records, std::string_view server,
                                               std::string_view owner,
                                               const std::function<bool(const std::string&)>& is_orphan) {
    std::vector<UnsentMessageRecord> adopted;
    for (UnsentMessageRecord& record : records) {
        if (record.server != server || record.owner == owner || !is_orphan(record.owner)) continue;
        record.owner = std::string(owner);
        adopted.push_back(record);
    }
    return adopted;
}

std::filesystem::path aside_name(const std::filesystem::path& folder,
                                 const std::function<bool(const std::filesystem::path&)>& taken) {
    for (int number = 1; number <= aside_names_tried; ++number) {
        const std::string stem = number == 1 ? std::string(aside_stem) : fmt::format("{}-{}", aside_stem, number);
        auto candidate = folder / (stem + std::string(aside_suffix));
        if (!taken(candidate)) return candidate;
    }
    throw Error(fmt::format("no free name to keep the unreadable {} as", unsent_file_name));
}

UnsentFileContent parse_unsent_file(const std::string& text) {
    try {
        return {.records = json::from_json_text<std::vector<UnsentMessageRecord>>(text), .unfit = std::nullopt};
    } catch (const std::exception&) {
        return {.records = {}, .unfit = "is not a list of unsent messages"};
    }
}

struct UnsentMessagesFile::Read {
    UnsentFileContent content;
    std::optional<std::string> moved_aside;
};

UnsentMessagesFile::UnsentMessagesFile(std::filesystem::path folder, std::string server)
    : folder_(std::move(folder)), server_(std::move(server)), owner_(new_owner_id()) {
    create_private_folder(folder_ / owners_folder);
    own_lock_ = platform::open_regular_file(owner_lock_path(folder_, owner_), O_WRONLY | O_CREAT | O_CLOEXEC,
                                            platform::FileOwner::this_user, unsent_file_mode);
    if (!try_lock(own_lock_.get())) {
        throw std::system_error(errno, std::generic_category(), "cannot lock " + owner_lock_path(folder_, owner_).string());
    }
}

UnsentMessagesFile::~UnsentMessagesFile() {
    std::error_code ignored;
    std::filesystem::remove(owner_lock_path(folder_, owner_), ignored);
}

bool UnsentMessagesFile::is_orphan(const std::string& owner) const {
    if (!is_owner_id(owner)) return true;   // none named (a file of an earlier version), or not one of ours
    try {
        const auto lock = platform::open_regular_file(owner_lock_path(folder_, owner), O_RDONLY | O_CLOEXEC);
        return try_lock(lock.get());
    } catch (const std::system_error& error) {
        // No lock file: its desktop ended and took it along. Any other failure leaves the records be.
        return error.code() == std::errc::no_such_file_or_directory;
    }
}

UnsentMessagesFile::Read UnsentMessagesFile::read_or_move_aside() const {
    const auto path = folder_ / unsent_file_name;
    std::optional<std::string> unfit;
    std::string text;
    try {
        const auto file = platform::open_regular_file(path, O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (::fstat(file.get(), &info) != 0) throw std::system_error(errno, std::generic_category(), path.string());
        if (static_cast<std::size_t>(info.st_size) > unsent_messages_file_limit) {
            unfit = fmt::format("is larger than {} MiB", unsent_messages_file_limit / (1024 * 1024));
        } else if (auto whole = platform::read_small_regular_file(path, unsent_messages_file_limit)) {
            text = std::move(*whole);
        } else {
            unfit = "could not be read whole";
        }
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) return {};
        if (!platform::is_refusal(error) && error.code() != std::errc::permission_denied) throw;
        unfit = error.code().message();
    }
    Read read;
    if (!unfit) {
        read.content = parse_unsent_file(text);
        unfit = read.content.unfit;
    }
    if (!unfit) return read;
    // Someone's words may still be in it: kept for a person to read, never written over, and never
    // moved over an earlier file kept so.
    for (;;) {
        const auto aside = aside_name(folder_, [](const std::filesystem::path& candidate) {
            std::error_code ignored;
            return std::filesystem::exists(std::filesystem::symlink_status(candidate, ignored));
        });
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            read.content = {};
            read.moved_aside = fmt::format("The file of unsent messages {}; it was kept as {}", *unfit, aside.string());
            return read;
        }
        if (errno != EEXIST) throw std::system_error(errno, std::generic_category(), "cannot move aside " + path.string());
    }
}

void UnsentMessagesFile::write(const std::vector<UnsentMessageRecord>& records) const {
    const auto path = folder_ / unsent_file_name;
    if (records.empty()) {
        std::filesystem::remove(path);
        return;
    }
    const std::string text = json::to_compact_json(records);
    if (text.size() > unsent_messages_file_limit) {
        throw Error(fmt::format("the file of unsent messages would pass its {} MiB limit",
                                unsent_messages_file_limit / (1024 * 1024)));
    }
    platform::write_file_atomically(path, text, unsent_file_mode);
}

UnsentFileOutcome UnsentMessagesFile::adopt() {
    const platform::FileLock lock(folder_ / unsent_lock_name, unsent_file_mode);
    Read read = read_or_move_aside();
    UnsentFileOutcome outcome{.adopted = {}, .moved_aside = std::move(read.moved_aside)};
    std::vector<std::string> ended;
    outcome.adopted = adopt_orphans(read.content.records, server_, owner_, [&](const std::string& owner) {
        if (!is_orphan(owner)) return false;
        if (is_owner_id(owner)) ended.push_back(owner);
        return true;
    });
    if (outcome.adopted.empty()) return outcome;
    write(read.content.records);
    for (const std::string& owner : ended) {
        std::error_code ignored;
        std::filesystem::remove(owner_lock_path(folder_, owner), ignored);
    }
    return outcome;
}

UnsentFileOutcome UnsentMessagesFile::replace_own(std::vector<UnsentMessageRecord> mine) {
    const platform::FileLock lock(folder_ / unsent_lock_name, unsent_file_mode);
    Read read = read_or_move_aside();
    for (UnsentMessageRecord& record : mine) record.server = server_;
    write(with_own_records(std::move(read.content.records), owner_, mine));
    return {.adopted = {}, .moved_aside = std::move(read.moved_aside)};
}

std::vector<UnsentMessageRecord> load_unsent_messages() {
    const auto folder = settings_dir();
    if (!folder) return {};
    const auto text = platform::read_small_regular_file(*folder / unsent_file_name, unsent_messages_file_limit);
    if (!text) return {};
    return parse_unsent_file(*text).records;
}

}  // namespace kestrion::gui
