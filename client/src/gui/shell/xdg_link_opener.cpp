#include "gui/shell/xdg_link_opener.hpp"

#include <cerrno>
#include <thread>

#include <sys/wait.h>

#include "gui/shell/spawn_program.hpp"

namespace kestrion::gui {

XdgLinkOpener::XdgLinkOpener(std::string program) : program_(std::move(program)) {}

void XdgLinkOpener::open(const std::string& url) {
    // Links come from other people's messages: only web addresses reach the browser, and never as an
    // option of the opener.
    if (!url.starts_with("https://") && !url.starts_with("http://")) return;

    const auto child = spawn_program(program_, {url});
    if (!child) return;
    // xdg-open may stay until the browser it started ends; its waiter must not hold up the frame.
    std::thread([child = *child] {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace kestrion::gui
