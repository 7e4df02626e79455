#include "gui/desktop/worker_exit.hpp"

#include <exception>

namespace kestrion::gui {

bool has_exited(ChildHandle& child) noexcept {
    try {
        return child.try_wait().has_value();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace kestrion::gui
