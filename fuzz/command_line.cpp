// The command-line parser over arbitrary arguments (operating-system strings, not necessarily UTF-8).
// Must never crash, leak, hang or throw anything but a refusal; a run it ends reports success (help,
// version) or the usage-error status, nothing else.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/args.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrion;
    // Arguments are separated by NUL bytes, as they are in a process's argument block.
    std::vector<std::string> argv{"kestrion"};
    const auto text = fuzz::text_of(data, size);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        argv.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    const cli::Environment no_environment = [](const std::string&) { return std::optional<std::string>(); };
    fuzz::refusals_allowed([&] {
        const auto outcome = cli::parse_args(argv, no_environment);
        if (const auto* exit = std::get_if<cli::ParseExit>(&outcome)) {
            fuzz::check(exit->status == 0 || exit->status == cli::usage_error_status,
                        "a parse ends a run only with success or the usage-error status");
        }
    });
    return 0;
}
