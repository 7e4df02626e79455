#pragma once
// The processor time the calling thread has used: what a bounded share of a core is measured in.

#include <chrono>

namespace kestrion::platform {

std::chrono::nanoseconds thread_cpu_time();

}  // namespace kestrion::platform
