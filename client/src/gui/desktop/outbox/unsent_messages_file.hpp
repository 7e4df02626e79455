#pragma once
// What one desktop keeps of the messages of the user's that have not gone (mode 0600: they hold what the
// user wrote), in unsent/ of the settings folder (unsent_folder.hpp). Each running desktop has files of
// its own there, named after it (unsent_records.hpp): its records, written through a temporary file and
// a rename, and a lock it holds for its life. No save reads or waits on another desktop's file, or on
// any lock: the only step two desktops share is the take-over of what a desktop that ended left.
//
// Take-over. Whether an owner runs is asked without waiting (unsent_owners.hpp), and a file of an owner
// that ended is taken by one rename to a name of the taker's own ("<taker>.taken-<nonce>.json"): of all
// desktops that look, exactly one rename finds the file, so exactly one desktop takes it over. The taker
// folds what it took into its own file before it removes the taken one, so a desktop that dies meanwhile
// loses none (its own taker finds both). Records of another server in a taken file go on to a file no
// desktop owns, for a desktop of their server to take.
//
// A running owner's files are its own: another program that replaces its lock file or its records
// (even with an unlocked copy) makes it look ended to no one, since an owner is judged by its process.
// The owner looks at its files every few seconds, on its own thread, and makes them again as it left
// them: records it finds there that it did not write (another program's) stay, written again with its
// own by every save, and are taken over with the rest once it has ended; a new lock file replaces one
// that was replaced.
//
// The file of the last round (unsent-messages.json, shared by every desktop behind
// unsent-messages.lock) is read and taken over once, as a file of an ended owner, while no desktop of
// that round runs: each of those holds a lock of its own in unsent-owners/ for its life, and rewrites
// the shared file at will, so its records stay with it until it ends. The shared lock is taken for the
// take-over only when it is free (a desktop of that round starting at that moment waits behind it
// instead of reading the file mid-way); one held by another process for ever stops nothing.
//
// Every record keeps its attempt (unsent_records.hpp), so a take-over is one row per attempt whatever
// copies a taker that died left: its own file and the taken file both holding what it folded, or a file
// passed on to another server's desktop next to the taken file it came from. An attempt this owner has
// once had (saved, taken over, or shown) is never taken in again, and a taken file goes only once
// this owner's file holds what it took from it.
//
// Reading needs no writing: where a file of an ended owner cannot be taken (a folder that cannot be
// written, a disk remounted read-only), its records are read where they are and given to the desktop
// as not yet kept, and the file is taken over once it can be.
//
// A look reads nothing it has read before: a file unchanged since (device, inode, size, the times of
// its last change to the nanosecond) that held nothing of this server is passed over before it is
// opened. While the folder itself has not changed (no file made, renamed or removed in it), the files
// passed over are not even looked at, but for a whole look every `whole_look_period`: a file another
// program rewrites in place is read again within that time.
//
// A file that cannot be read whole is moved aside under a name no earlier one has, never written over,
// and the outcome says where. A save that would make a file larger than a reader takes is refused, and
// the file stays as it was.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "gui/desktop/outbox/unsent_folder.hpp"
#include "gui/desktop/outbox/unsent_owners.hpp"
#include "gui/desktop/outbox/unsent_records.hpp"

namespace kestrion::gui {

// What a take-over took: the records of this server, numbered as one take-over.
struct TakenOver {
    std::vector<UnsentMessageRecord> records;
    std::uint64_t number = 0;   // 0: nothing taken
    std::vector<std::string> said;
    // Why records read (these, or earlier ones) are not yet kept by this owner and their files not yet
    // taken over; nothing once they are.
    std::optional<std::string> unkept;
};

// What a file was when it was last looked at: the same only while nothing in it or about it changed.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};
    friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
        return a.device == b.device && a.inode == b.inode && a.size == b.size &&
               a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
               a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
    }
};
FileIdentity identity_of(const struct stat& found);

// One desktop's files, for the server `server`, in the settings folder `config`. Every call runs off the
// frame thread, and throws std::system_error or Error with the file system's reason.
class UnsentMessagesFile {
public:
    static constexpr std::chrono::seconds whole_look_period{30};
    UnsentMessagesFile(std::filesystem::path config, std::string server,
                       std::chrono::milliseconds whole_looks = whole_look_period);
    UnsentMessagesFile(const UnsentMessagesFile&) = delete;
    UnsentMessagesFile& operator=(const UnsentMessagesFile&) = delete;
    // Removes the lock file: what this owner left is taken over once its process has ended.
    ~UnsentMessagesFile();

    const std::string& owner() const { return owner_.name(); }
    // Writes `mine` as this owner's records, with what it took over after the take-over `taken_through`
    // (the desktop has not seen those yet) and what another program added. Gives what was moved aside.
    std::vector<std::string> save(std::vector<UnsentMessageRecord> mine, std::uint64_t taken_through);
    // This owner's folder and files as it left them, made again where something else took their place.
    std::vector<std::string> keep_own();
    // Whether this owner has records to keep (its own, taken over, or another program's).
    bool holds_records() const { return !mine_.empty() || !held_.empty() || !foreign_.empty(); }
    // The files of owners of this server that have ended, and the file of the last round, taken over.
    TakenOver take_over();

private:
    // The folders a look reads: those held, or where they cannot be made or mended, the settings folder
    // and unsent/ as they are, when they can be opened.
    struct Looked {
        int config = -1;
        int unsent = -1;
        bool held = false;
        platform::OpenFile config_open{-1};
        platform::OpenFile unsent_open{-1};
    };
    // Whether the folder is a new one (nothing of this owner's in it yet).
    bool hold_folders(std::vector<std::string>& said);
    std::vector<std::string> keep_own(bool write);
    void hold_lock();
    bool records_as_left() const;
    void write_own();
    // Whether `name` of `folder` is as it was when a look last found nothing in it to take.
    bool passed_over(int folder, const std::string& name) const;
    // Takes `name` of `folder` (as "<owner>.taken-<nonce>.json"), or reads it where it is into `in_place`
    // when it cannot be taken (`unkept` says why); nothing when it holds nothing to take.
    std::optional<std::string> claim(const Looked& looked, int folder, const std::string& name,
                                     std::vector<UnsentMessageRecord>& in_place, std::optional<std::string>& unkept);
    std::optional<std::string> claim_last_rounds_file(const Looked& looked, std::vector<UnsentMessageRecord>& in_place,
                                                      std::optional<std::string>& unkept);
    Looked look_at_folders(std::vector<std::string>& said, std::optional<std::string>& unkept);
    // The names in unsent/, and whether the look is a whole one (every file looked at).
    bool list(int folder);

    std::filesystem::path config_;
    std::string server_;
    LiveOwner owner_;
    std::optional<UnsentFolders> folders_;
    platform::OpenFile lock_{-1};
    struct stat lock_found_ {};
    // The desktop's records as it last gave them; those taken over that it has not given back yet, by
    // take-over; what another program added to the file; and the file as last written (none: removed).
    std::vector<UnsentMessageRecord> mine_;
    std::vector<std::pair<std::uint64_t, UnsentMessageRecord>> held_;
    std::vector<UnsentMessageRecord> foreign_;
    std::vector<UnsentMessageRecord> written_own_;
    std::optional<struct stat> written_;
    // Set while what this owner holds may not be in its file: its last write failed, or none could be.
    bool unwritten_ = false;
    std::uint64_t take_overs_ = 0;
    // Every attempt this owner has had: its saves', and those taken over or shown.
    std::set<std::string, std::less<>> seen_;
    // Files of ended owners found to hold nothing of this server that it has not had, as they were then.
    std::map<std::string, FileIdentity> nothing_here_;
    // The names in unsent/ as last listed, what the folder was then, and when the next whole look is due.
    std::chrono::milliseconds whole_looks_;
    std::vector<std::string> listing_;
    std::optional<FileIdentity> listed_;
    std::chrono::steady_clock::time_point next_whole_look_{};
};

// Every record kept in the settings folder as it is: for tests and tools.
std::vector<UnsentMessageRecord> load_unsent_messages();

}  // namespace kestrion::gui
