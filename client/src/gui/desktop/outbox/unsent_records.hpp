#pragma once
// The rules of the files of unsent messages that need no disk (unsent_messages_file.hpp): what their
// names say, which records of a file a desktop did not write, how records taken over are shared out,
// and the names things are moved aside under.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gui/desktop/settings_files.hpp"
#include "platform/process_identity.hpp"

namespace kestrion::gui {

// Unsent messages of up to 8 KiB each (JSON may escape every byte of one in six): thousands fit.
inline constexpr std::size_t unsent_messages_file_limit = 64 * 1024 * 1024;

// A desktop's name in the folder: "<place>-<pid>-<start>-<nonce>" for a process that /proc can name
// (platform/process_identity.hpp), or a bare nonce; lower-case hexadecimal digits and '-' only, so no
// name reaches outside the folder.
std::string owner_name(const std::optional<platform::ProcessIdentity>& process);
bool is_owner_name(std::string_view name);
std::optional<platform::ProcessIdentity> owner_process(std::string_view owner);

// The files of one owner: "<owner>.json" (its records), "<owner>.taken-<nonce>.json" (records it took
// over and has not yet folded into its own), "<owner>.lock" (held for its life), and temporary files
// whose names hold ".tmp-".
enum class UnsentFileKind { records, taken, lock, temporary };
struct UnsentFileName {
    std::string owner;
    UnsentFileKind kind;
};
std::optional<UnsentFileName> parse_unsent_file_name(std::string_view name);
std::string records_file_name(std::string_view owner);
std::string taken_file_name(std::string_view owner);   // under a new nonce
std::string lock_file_name(std::string_view owner);

// A new attempt's identity: random, so that no two attempts anywhere share one.
std::string new_attempt_id();

// What reading a file of records found: its records, or why it cannot be taken (then it is moved aside).
// A record written without an attempt (by an older version) is given one made from what it holds and
// how many equal records stand before it in its file, so that every copy of it a take-over left in two
// files reads as one attempt, and two equal records of one file as two.
struct UnsentFileContent {
    std::vector<UnsentMessageRecord> records;
    std::optional<std::string> unfit;   // "is larger than 64 MiB", "is not a list of unsent messages", …
};
UnsentFileContent parse_unsent_file(const std::string& text);
// Gives each of `records` that has no attempt the one made from what it holds, as a file's reader does.
void give_attempts(std::vector<UnsentMessageRecord>& records);

// `records` without those of an attempt in `seen`, and without a second record of one attempt; the
// attempts kept are added to `seen`.
std::vector<UnsentMessageRecord> unseen_attempts(std::vector<UnsentMessageRecord> records,
                                                 std::set<std::string, std::less<>>& seen);

// The records of `file` that are not among `written`, each written record striking off one equal
// record: what another program added to a file since its owner wrote `written` there.
std::vector<UnsentMessageRecord> foreign_records(std::vector<UnsentMessageRecord> file,
                                                 const std::vector<UnsentMessageRecord>& written);

// Records taken over from a file no running desktop holds: those of `server` are the taker's, no longer
// naming the desktop that wrote them; the others wait for a desktop of their own server.
struct SharedOut {
    std::vector<UnsentMessageRecord> adopted;
    std::vector<UnsentMessageRecord> passed_on;
};
SharedOut share_out(std::vector<UnsentMessageRecord> records, std::string_view server);

// The first of <stem><suffix>, <stem>-2<suffix>, … in `folder` that `taken` says is free.
std::filesystem::path aside_name(const std::filesystem::path& folder, std::string_view stem, std::string_view suffix,
                                 const std::function<bool(const std::filesystem::path&)>& taken);

}  // namespace kestrion::gui
