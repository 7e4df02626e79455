#pragma once
// For a test body run in a child process of its own (a death test), where a fault would otherwise hold
// up or starve the whole machine: an alarm ends a body that hangs, and a cap on its address space turns
// a read without end into a failed allocation. The cap is left off under AddressSanitizer and
// ThreadSanitizer, whose shadow memory alone is far larger than any cap.

#include <cstddef>
#include <fstream>

#include <sys/resource.h>
#include <unistd.h>

namespace kestrion::testing {

inline void limit_this_child(unsigned alarm_seconds, std::size_t address_space_to_spare) {
    ::alarm(alarm_seconds);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit cap{};
    cap.rlim_cur = cap.rlim_max = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + address_space_to_spare;
    ::setrlimit(RLIMIT_AS, &cap);
#else
    static_cast<void>(address_space_to_spare);
#endif
}

}  // namespace kestrion::testing
