// What a direct-link listener spends per datagram: a stranger's datagram of the wrong size is refused
// before any hashing, a forged 53-byte probe costs one BLAKE3 keyed hash, and a STUN answer is read once.
#include <benchmark/benchmark.h>

#include "direct/p2p_packet.hpp"
#include "direct/stun_message.hpp"

namespace kestrion {
namespace {

P2pSessionToken bench_token(std::uint8_t fill) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(fill);
    return P2pSessionToken(std::span<const std::uint8_t, 32>(bytes));
}

void check_valid_probe(benchmark::State& state) {
    const P2pSessionToken token = bench_token(1);
    const P2pPacket packet = p2p_packet(P2pPacketKind::probe, new_p2p_nonce(), token);
    for (auto _ : state) benchmark::DoNotOptimize(parse_p2p_packet(packet, P2pPacketKind::probe, token));
}
BENCHMARK(check_valid_probe);

void refuse_forged_probe(benchmark::State& state) {
    const P2pSessionToken token = bench_token(1);
    const P2pPacket packet = p2p_packet(P2pPacketKind::probe, new_p2p_nonce(), bench_token(2));
    for (auto _ : state) benchmark::DoNotOptimize(parse_p2p_packet(packet, P2pPacketKind::probe, token));
}
BENCHMARK(refuse_forged_probe);

void refuse_wrong_size(benchmark::State& state) {
    const P2pSessionToken token = bench_token(1);
    const Bytes datagram(256, 0x4b);
    for (auto _ : state) benchmark::DoNotOptimize(parse_p2p_packet(datagram, P2pPacketKind::probe, token));
}
BENCHMARK(refuse_wrong_size);

void read_stun_answer(benchmark::State& state) {
    const StunTransactionId id = new_stun_transaction_id();
    Bytes response = {0x01, 0x01, 0x00, 0x0c, 0x21, 0x12, 0xa4, 0x42};
    response.insert(response.end(), id.begin(), id.end());
    const Bytes attribute = {0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43};
    response.insert(response.end(), attribute.begin(), attribute.end());
    for (auto _ : state) benchmark::DoNotOptimize(parse_stun_address(response, id));
}
BENCHMARK(read_stun_answer);

}  // namespace
}  // namespace kestrion

BENCHMARK_MAIN();
