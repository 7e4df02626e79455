// Event lines as a controller types them, the event plaintexts a host decodes, and the keyboard policy
// built from the host's command line. Must never crash, leak or throw anything but a refusal; an event
// that parses and has an encoding must decode back equal; a plaintext that decodes must encode to the
// same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "protocol/remote_input/event_text.hpp"
#include "protocol/remote_input/keyboard_access.hpp"
#include "protocol/remote_input/keyboard_policy_text.hpp"
#include "protocol/remote_input_crypto/event_codec.hpp"

namespace {

using namespace kestrion;
using namespace kestrion::remote_input;

void parse_line(std::string_view line) {
    fuzz::refusals_allowed([&] {
        const InputEvent event = parse_input_event(line);
        if (const auto encoded = encode_event(event)) {
            const auto decoded = decode_event(encoded->view());
            fuzz::check(decoded && *decoded == event, "an encoded event decodes back equal");
        }
    });
}

void decode_plaintext(ByteView plaintext) {
    if (const auto event = decode_event(plaintext)) {
        const auto encoded = encode_event(*event);
        fuzz::check(encoded && std::ranges::equal(encoded->view(), plaintext), "a decoded event encodes back");
    }
}

// The first line is the event; the others are --allowed-key entries of a custom policy.
void check_policy(std::string_view text, KeyboardAccess access, bool allow_enter) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    const std::vector<std::string> allowed(lines.begin() + 1, lines.end());
    fuzz::refusals_allowed([&] {
        const KeyboardPolicy policy = keyboard_policy(access, allow_enter, allowed);
        const InputEvent event = parse_input_event(lines.front());
        if (const auto* key = std::get_if<event::Key>(&event)) {
            (void)policy.allows(key->key);
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const auto rest = fuzz::text_of(data + 1, size - 1);
    switch (mode % 3) {
        case 0: parse_line(rest); break;
        case 1: decode_plaintext(fuzz::bytes_of(data + 1, size - 1)); break;
        default: check_policy(rest, all_keyboard_access[(mode / 3) % all_keyboard_access.size()], (mode & 0x80) != 0);
    }
    return 0;
}
