// STUN Binding responses as the candidate gathering reads them. Must never crash, leak, read past the
// datagram or throw anything but a refusal.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "direct/stun_message.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The expected transaction id is the one the datagram carries, so the fuzzer reaches the attributes.
    constexpr std::size_t transaction_offset = 8;
    kestrion::StunTransactionId transaction{};
    if (size >= kestrion::stun_header_size) {
        std::copy_n(data + transaction_offset, transaction.size(), transaction.begin());
    }
    kestrion::fuzz::refusals_allowed(
        [&] { (void)kestrion::parse_stun_address(kestrion::fuzz::bytes_of(data, size), transaction); });
    return 0;
}
