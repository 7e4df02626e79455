#pragma once
// The desktop's background threads (the job pool's, watchers, long polls) are never joined: each owns
// what it uses and ends by itself or with the process. The desktop cannot work on without them, so a
// thread the system refuses to create is fatal.

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

namespace kestrion::gui {

template <typename Function, typename... Arguments>
void start_detached_thread(Function function, Arguments... arguments) {
    try {
        std::thread(std::move(function), std::move(arguments)...).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

}  // namespace kestrion::gui
