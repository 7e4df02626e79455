// The number and token rules of the voice control file. Must never crash or leak; an accepted number
// must lie in range, and the tokens of valid text must be non-empty slices of it.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "audio/control_file_grammar.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrion;
    const auto text = fuzz::text_of(data, size);
    constexpr std::uint64_t largest_volume = 200;
    if (const auto number = audio::parse_control_unsigned(text, largest_volume)) {
        fuzz::check(*number <= largest_volume, "an accepted unsigned number is within its limit");
    }
    (void)audio::parse_control_float(text);
    if (audio::is_valid_utf8(text)) {
        for (const auto token : audio::split_at_white_space(text)) {
            fuzz::check(!token.empty(), "no token is empty");
            fuzz::check(token.data() >= text.data() && token.data() + token.size() <= text.data() + text.size(),
                        "every token lies inside the text");
        }
    }
    return 0;
}
