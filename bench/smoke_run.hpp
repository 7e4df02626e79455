#pragma once
// scripts/bench --smoke runs every benchmark briefly, only to show that it still builds and runs.
// Google Benchmark's own take their brief settings from its environment variables (BENCHMARK_MIN_TIME);
// benchmarks with a main of their own ask here.

#include <cstdlib>
#include <string_view>

namespace kestrion::bench {

inline constexpr const char* smoke_run_variable = "KESTRION_BENCH_SMOKE";

inline bool smoke_run() {
    const char* value = std::getenv(smoke_run_variable);
    return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0";
}

}  // namespace kestrion::bench
