// What verifying a release costs: the manifest signature, and the package digest over the whole
// download held in memory.
#include <benchmark/benchmark.h>

#include "protocol/core/signing_key.hpp"
#include "protocol/update/verify.hpp"

namespace {

using kestrion::update::Manifest;

// Fills in a manifest in which only the size varies, so both benchmarks work on otherwise equal
// fields.
Manifest sample_manifest(std::uint64_t size) {
    Manifest manifest;
    manifest.version = "0.5.0";
    manifest.target = "x86_64-unknown-linux-gnu";
    manifest.url = "https://example.org/releases/download/v0.5.0/kestrion";
    manifest.size = size;
    return manifest;
}

void manifest_signature(benchmark::State& state) {
    const auto publisher = kestrion::SigningKey::generate();
    const Manifest manifest = sample_manifest(1);
    // Signed once, before the loop, so that only verification is timed. The signature covers
    // exactly the manifest's signing_bytes, so the manifest must not change afterwards.
    const auto signature = publisher.sign(*manifest.signing_bytes());
    for (auto _ : state) {
        benchmark::DoNotOptimize(kestrion::update::verify_manifest(manifest, signature, publisher.public_key()));
    }
}
BENCHMARK(manifest_signature);

void package_digest(benchmark::State& state) {
    const kestrion::Bytes package(static_cast<std::size_t>(state.range(0)), 0x5a);
    // The size is taken from the package itself, so the two agree for each argument.
    const Manifest manifest = sample_manifest(package.size());
    for (auto _ : state) benchmark::DoNotOptimize(kestrion::update::verify_package(manifest, package));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// Runs with 1 MiB and 32 MiB, which shows whether the time grows in proportion to the package.
BENCHMARK(package_digest)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
