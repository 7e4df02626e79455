#pragma once
// The desktop's part that asks the server until done (repairs.hpp): the endings by their repair, and
// the re-read of the direct messages with what of it is still to read (repair_jobs.cpp).

#include <functional>
#include <map>
#include <optional>
#include <set>

#include "gui/desktop/repairs.hpp"
#include "gui/desktop/server_endings.hpp"
#include "protocol/core/uuid.hpp"

namespace kestrion::gui {

struct RepairState {
    struct PendingEnding {
        ServerEnding ending;
        std::function<void()> then;
    };
    RepairSchedule repairs;
    std::map<RepairId, PendingEnding> pending_endings;
    std::optional<RepairId> direct_reread;
    bool direct_reread_list = false;
    std::set<Uuid> direct_reread_pages;
};

}  // namespace kestrion::gui
