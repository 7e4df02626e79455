// Reading one page of 1,000 channel messages (about 300 KB, as a long poll or a history page returns it)
// into typed records, beside nlohmann's untyped parse of the same bytes. The typed read should not be
// the slower of the two.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "protocol/records/records.hpp"

namespace kestrion::protocol {
namespace {

constexpr int page_size = 1000;

// Texts of varied length with some escapes and non-ASCII, a fifth of the messages with an attachment.
std::string message_page() {
    std::vector<Message> page;
    for (int i = 0; i < page_size; ++i) {
        Message message;
        message.id = *Uuid::parse(fmt::format("67e55044-10b1-426f-9247-{:012x}", i));
        message.channel_id = *Uuid::parse("0b7a4c5e-7d3f-4f6a-9c1e-2a8b3c4d5e6f");
        message.sender_key = "O2onvM62pC1io6jQKm8Nc2UyFXcd4kOmOsBIoYtZ2ik";
        message.sender_name = i % 3 == 0 ? "Zo\u00eb" : "alice";
        message.content = fmt::format("message {} \"quoted\" and caf\u00e9 {}", i, std::string(i % 12, 'x'));
        message.created_at = 1700000000 + i;
        if (i % 5 == 0) {
            message.attachment = Attachment{message.id, fmt::format("picture-{}.png", i), "image/png",
                                            static_cast<std::uint64_t>(1024 * i), 1700086400, false};
        }
        page.push_back(std::move(message));
    }
    return to_compact_json(page);
}

void typed_read(benchmark::State& state) {
    const std::string page = message_page();
    for (auto _ : state) benchmark::DoNotOptimize(from_json_bytes<std::vector<Message>>(as_bytes(page)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(typed_read)->Unit(benchmark::kMicrosecond);

void nlohmann_parse(benchmark::State& state) {
    const std::string page = message_page();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(nlohmann_parse)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrion::protocol

BENCHMARK_MAIN();
