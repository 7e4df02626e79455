// Cost of sealing and opening one signal payload, and of the pieces a seal is made of. A seal does two
// X25519 operations (one-time public key, agreement) and the public-key map's field inversion; an open
// does one X25519 plus the map.
#include <benchmark/benchmark.h>

#include "protocol/core/x25519_map.hpp"
#include "protocol/signal_crypto/signal_crypto.hpp"

namespace kestrion::signal_crypto {
namespace {

const std::array<std::uint8_t, 16> server_id = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

SigningKey bench_identity() {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(0x42);
    return SigningKey::from_seed(seed);
}

void seal_payload(benchmark::State& state) {
    const auto identity = bench_identity();
    const Bytes plaintext(static_cast<std::size_t>(state.range(0)), 0x61);
    for (auto _ : state) benchmark::DoNotOptimize(seal(identity.public_key(), server_id, "offer", plaintext));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(seal_payload)->Arg(0)->Arg(160)->Arg(max_plaintext_length);

void open_payload(benchmark::State& state) {
    const auto identity = bench_identity();
    const Bytes plaintext(static_cast<std::size_t>(state.range(0)), 0x61);
    const Envelope envelope = seal(identity.public_key(), server_id, "offer", plaintext).value();
    for (auto _ : state) benchmark::DoNotOptimize(open(identity, server_id, "offer", envelope));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(open_payload)->Arg(0)->Arg(160)->Arg(max_plaintext_length);

void ed25519_to_x25519_map(benchmark::State& state) {
    const auto identity = bench_identity();
    for (auto _ : state) benchmark::DoNotOptimize(x25519_public_from_ed25519(identity.public_key()));
}
BENCHMARK(ed25519_to_x25519_map);

}  // namespace
}  // namespace kestrion::signal_crypto

BENCHMARK_MAIN();
