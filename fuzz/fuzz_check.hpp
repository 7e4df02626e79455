#pragma once
// What every target shares: a broken promise aborts, so libFuzzer keeps the input that showed it; a
// refusal of bad input (kestrion::Error, of which json::ReadError is one) is the expected outcome.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "protocol/core/bytes.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::fuzz {

[[noreturn]] inline void fail(const char* broken_promise) {
    std::fprintf(stderr, "fuzz check failed: %s\n", broken_promise);
    std::abort();
}

inline void check(bool condition, const char* broken_promise) {
    if (!condition) {
        fail(broken_promise);
    }
}

inline ByteView bytes_of(const std::uint8_t* data, std::size_t size) { return ByteView(data, size); }

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Runs `parse`; a kestrion::Error is a refusal and ends the input quietly. Anything else escapes to
// libFuzzer, which reports it as a crash: no parser may throw another type at outside input.
template <typename Parse>
void refusals_allowed(Parse&& parse) {
    try {
        parse();
    } catch (const Error&) {
    }
}

}  // namespace kestrion::fuzz
