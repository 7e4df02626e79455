#pragma once
// unsent-messages.json (mode 0600: it holds what the user wrote), one file for every desktop the user
// runs, of any server. Each running desktop owns the records it wrote: it holds a lock of its own for its
// life (unsent-owners/<owner>.lock beside the file), and a record names its owner. A desktop rewrites
// only its own records; records whose owner's lock is free (the desktop ended, however) or that name no
// owner are orphans, and are adopted, once, by the first desktop of their server that looks, under the
// lock every reader and writer of the file takes (unsent-messages.lock). So two desktops never erase,
// and never both restore, the same message.
//
// The file is written over only when it was read whole: one too large, unreadable or of another form is
// moved aside under a name no earlier one has, and the outcome says where. A save that would make the
// file larger than a reader takes is refused, and the file stays as it was.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/desktop/settings_files.hpp"
#include "platform/regular_file.hpp"

namespace kestrion::gui {

// Unsent messages of up to 8 KiB each (JSON may escape every byte of one in six): thousands fit.
inline constexpr std::size_t unsent_messages_file_limit = 64 * 1024 * 1024;

// What reading the file found: its records, or why it cannot be taken (then it is moved aside).
struct UnsentFileContent {
    std::vector<UnsentMessageRecord> records;
    std::optional<std::string> unfit;   // "is larger than 64 MiB", "is not a list of unsent messages", …
};

// What a look at the file did besides its work: where an unfit file went, for the status line.
struct UnsentFileOutcome {
    std::vector<UnsentMessageRecord> adopted;   // restoring only
    std::optional<std::string> moved_aside;     // "… could not be read (why); it was kept as <path>"
};

// The pure rules, for tests. `records` without this owner's, then `mine` as this owner's.
std::vector<UnsentMessageRecord> with_own_records(std::vector<UnsentMessageRecord> records, std::string_view owner,
                                                  const std::vector<UnsentMessageRecord>& mine);
// The records of `server` whose owner `is_orphan` says has ended, rewritten in `records` as `owner`'s.
std::vector<UnsentMessageRecord> adopt_orphans(std::vector<UnsentMessageRecord>& records, std::string_view server,
                                               std::string_view owner,
                                               const std::function<bool(const std::string&)>& is_orphan);
// The first of unsent-messages.unreadable.json, unsent-messages.unreadable-2.json, … that `taken` says is free.
std::filesystem::path aside_name(const std::filesystem::path& folder,
                                 const std::function<bool(const std::filesystem::path&)>& taken);
UnsentFileContent parse_unsent_file(const std::string& text);

// One desktop's hold on the file, for the server `server`. Every call waits for the file's lock, so it
// runs off the frame thread. Throws std::system_error or Error with the file system's reason.
class UnsentMessagesFile {
public:
    // Takes the owner's own lock, under a new random owner id.
    UnsentMessagesFile(std::filesystem::path folder, std::string server);
    UnsentMessagesFile(const UnsentMessagesFile&) = delete;
    UnsentMessagesFile& operator=(const UnsentMessagesFile&) = delete;
    // Lets the lock go and removes its file: what this owner left is an orphan from then on.
    ~UnsentMessagesFile();

    const std::string& owner() const { return owner_; }
    // Adopts the orphans of this server, and gives them.
    UnsentFileOutcome adopt();
    // Replaces this owner's records with `mine`.
    UnsentFileOutcome replace_own(std::vector<UnsentMessageRecord> mine);

private:
    struct Read;
    Read read_or_move_aside() const;
    void write(const std::vector<UnsentMessageRecord>& records) const;
    bool is_orphan(const std::string& owner) const;

    std::filesystem::path folder_;
    std::string server_;
    std::string owner_;
    platform::OpenFile own_lock_{-1};
};

// Every record in the file as it is, nothing when it is missing or unfit: for tests and tools.
std::vector<UnsentMessageRecord> load_unsent_messages();

}  // namespace kestrion::gui
