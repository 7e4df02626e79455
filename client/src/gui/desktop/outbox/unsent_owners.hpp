#pragma once
// Whether the desktop that owns files of unsent messages still runs, asked without waiting on anyone.
//
// An owner is named by its process (unsent_records.hpp: this boot, its process-id namespace, its id and
// start time), so wherever /proc can tell, it decides: a file another program put at an owner's name, a
// lock file replaced by a new unlocked one, or a lock held by another process for ever neither makes a
// running desktop look ended nor keeps an ended one's messages from the user. Several owners of one
// process (tests) are told apart by this process's own list. Only an owner /proc cannot tell of (of
// another process-id namespace, or named without its process) is judged by the lock it holds on
// "<owner>.lock" for its life: a held lock, or a file that cannot be opened, is a running owner.

#include <string>
#include <string_view>

namespace kestrion::gui {

// An owner of this process for the object's life.
class LiveOwner {
public:
    explicit LiveOwner(std::string owner);
    LiveOwner(const LiveOwner&) = delete;
    LiveOwner& operator=(const LiveOwner&) = delete;
    ~LiveOwner();
    const std::string& name() const { return owner_; }

private:
    std::string owner_;
};

// `owner` of the files in the open folder `folder`.
bool owner_runs(int folder, std::string_view owner);

// Whether a desktop of an earlier version runs: each holds a lock of its own in unsent-owners/ of the
// open config folder `config` for its life, and reads and writes the file of unsent messages they share.
bool earlier_version_runs(int config);

}  // namespace kestrion::gui
