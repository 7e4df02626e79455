#include "gui/desktop/outbox/unsent_owners.hpp"

#include <mutex>
#include <set>
#include <system_error>

#include <fcntl.h>

#include "gui/desktop/outbox/unsent_records.hpp"
#include "platform/folder.hpp"

namespace kestrion::gui {
namespace {

constexpr std::string_view earlier_owners_folder = "unsent-owners";
constexpr std::string_view earlier_lock_suffix = ".lock";

struct LiveOwners {
    std::mutex mutex;
    std::set<std::string, std::less<>> names;
};

LiveOwners& live_owners() {
    // Never destroyed: a files' thread that outlived its desktop may still end its owner during the exit.
    static auto* owners = new LiveOwners;
    return *owners;
}

bool is_live_here(std::string_view owner) {
    auto& owners = live_owners();
    const std::scoped_lock lock(owners.mutex);
    return owners.names.contains(owner);
}

// Whether someone holds the lock on `name` in `folder`. A missing file, or a link or a FIFO in its
// place, is no one's; one that cannot be opened is left be, as if held.
bool lock_held(int folder, const std::string& name) {
    try {
        const auto file = platform::open_regular_file_at(folder, name, O_RDONLY);
        return !platform::try_lock(file.get());
    } catch (const std::system_error& error) {
        return error.code() != std::errc::no_such_file_or_directory && !platform::is_refusal(error);
    }
}

}  // namespace

LiveOwner::LiveOwner(std::string owner) : owner_(std::move(owner)) {
    auto& owners = live_owners();
    const std::scoped_lock lock(owners.mutex);
    owners.names.insert(owner_);
}

LiveOwner::~LiveOwner() {
    auto& owners = live_owners();
    const std::scoped_lock lock(owners.mutex);
    owners.names.erase(owner_);
}

bool owner_runs(int folder, std::string_view owner) {
    if (is_live_here(owner)) return true;
    if (const auto process = owner_process(owner)) {
        // This process's own, and no longer on its list: ended.
        if (process == platform::this_process()) return false;
        switch (platform::process_state(*process)) {
        case platform::ProcessState::running: return true;
        case platform::ProcessState::ended: return false;
        case platform::ProcessState::unknown: break;
        }
    }
    return lock_held(folder, lock_file_name(owner));
}

bool earlier_version_runs(int config) {
    try {
        const auto owners = platform::open_folder_at(config, earlier_owners_folder);
        for (const std::string& name : platform::folder_entries(owners.get())) {
            if (name.ends_with(earlier_lock_suffix) && lock_held(owners.get(), name)) return true;
        }
    } catch (const std::system_error&) {
        // No folder of earlier desktops (or a link, a file in its place: never followed): none runs here.
    }
    return false;
}

}  // namespace kestrion::gui
