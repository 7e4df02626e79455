#pragma once
// Where the files of unsent messages live: the settings folder (found by its path, as every setting is),
// and in it the folder unsent/, which is the desktop's own. That one is opened without following a link
// and worked in by descriptor only; the desktop makes it when it is missing, and gives it back its mode
// (0700) when it has one the desktop cannot work with (0000, 0500), and changes the mode of no other
// folder. Something in its place that it cannot use (a link, dangling or not, a file, a FIFO, another
// user's folder, one it cannot open or mend) is moved aside under a name of its own, said, and the
// folder made again, so the session keeps what the user writes; nothing outside the settings folder is
// touched. Where the settings folder cannot be written, opening fails with the file system's reason,
// and what is there is read as it is (unsent_messages_file.hpp).
//
// A file of records that cannot be read whole is moved aside to the settings folder under a name no
// earlier one has (unsent-messages.unreadable.json, -2, …), never written over.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "gui/desktop/outbox/unsent_records.hpp"
#include "platform/regular_file.hpp"

namespace kestrion::gui {

inline constexpr std::string_view unsent_folder_name = "unsent";
// Only the user may read what the user wrote and did not send.
inline constexpr mode_t unsent_file_mode = 0600;

struct UnsentFolders {
    std::filesystem::path config_path;
    platform::OpenFile config{-1};
    platform::OpenFile unsent{-1};
    struct stat config_found {};
    struct stat unsent_found {};
};

// Opens both, making what is missing; what had to be moved aside is added to `said`. Throws
// std::system_error or Error with the file system's reason.
UnsentFolders open_unsent_folders(const std::filesystem::path& config, std::vector<std::string>& said);
// Whether the paths still name the folders held open.
bool still_in_place(const UnsentFolders& folders);

// A file of records as read: missing, unfit (why), or its records; and what it was when read.
struct ReadRecords {
    bool missing = false;
    UnsentFileContent content;
    struct stat found {};
};
ReadRecords read_records_at(int folder, const std::string& name);

// Moves the unfit file `name` of `folder` aside; gives what the status line says of it.
std::string move_records_aside(const UnsentFolders& folders, int folder, const std::string& name,
                               const std::string& unfit);

// Writes `records` as `name` in unsent/ (mode 0600, through a temporary file and a rename), or removes
// the file when there are none. A text past the read limit is refused and the file left as it was.
void write_records_at(const UnsentFolders& folders, const std::string& name,
                      const std::vector<UnsentMessageRecord>& records);

}  // namespace kestrion::gui
