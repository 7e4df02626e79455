/*
 * Hands the updater's two coroutines to the desktop as transfer tasks, each run on a runtime of
 * its own and answered with a ResultData. The desktop's fields are changed before a task is handed
 * over, and neither task captures the desktop.
 */
#include "gui/views/update_jobs.hpp"

#include <exception>

#include "gui/desktop/desktop.hpp"
#include "updater/install.hpp"

namespace kestrion::gui {

void start_manual_update_check(Desktop& desktop) {
    desktop.checking_updates = true;
    desktop.transfer_task([](const api::HttpClient&, const SigningKey&, const std::string&) -> ResultData {
        try {
            std::optional<updater::Available> found;
            Desktop::run_on_own_runtime([&]() -> boost::asio::awaitable<void> { found = co_await updater::check(); });
            return ResultData::UpdateCheckResult{std::move(found), std::nullopt};
        } catch (const std::exception& error) {
            // Every failure travels inside the answer, as its outermost message alone.
            return ResultData::UpdateCheckResult{std::nullopt, std::string(error.what())};
        }
    });
}

void start_install(Desktop& desktop) {
    if (!desktop.update_available) return;
    // Moving the value out leaves the optional engaged, so the reset below is what makes a second
    // call return at the check above.
    auto available = std::move(*desktop.update_available);
    desktop.update_available.reset();
    // The task owns the release, and is mutable so that it can move it on into the install.
    desktop.transfer_task([available = std::move(available)](const api::HttpClient&, const SigningKey&,
                                                         const std::string&) mutable -> ResultData {
        Desktop::run_on_own_runtime([&]() -> boost::asio::awaitable<void> { co_await updater::install(std::move(available)); });
        return ResultData::UpdateInstalled{};
    });
}

}  // namespace kestrion::gui
