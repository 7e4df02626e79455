#include "platform/inherited_descriptors.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kestrion::platform {
namespace {

// The kernel's own ceiling on descriptor numbers unless raised (fs.nr_open).
constexpr rlim_t largest_descriptor_bound = 1 << 20;

}  // namespace

int descriptor_bound() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur > largest_descriptor_bound) {
        return static_cast<int>(largest_descriptor_bound);
    }
    return static_cast<int>(limit.rlim_cur);
}

void close_extra_descriptors_on_exec(int bound) noexcept {
    // Kernels before 5.11, and some container policies, refuse the one call.
    if (::close_range(first_inherited_extra, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    for (int fd = first_inherited_extra; fd < bound; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace kestrion::platform
