// Sealing and opening of control packets and 1,151-byte direct media packets, and what the replay
// window adds to opening. "MediaOpenWithoutWindow" is the same work as "MediaDecrypt" minus the window
// (length and version tests, additional data, AEAD open); "ReplayWindow" is the window alone. The
// figure that matters is ReplayWindow / MediaOpenWithoutWindow (goal: under 5%).

#include <benchmark/benchmark.h>

#include <deque>
#include <unordered_set>
#include <vector>

#include <sodium.h>

#include "protocol/core/signing_key.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/p2p_media_crypto/media_packet.hpp"
#include "protocol/remote_input_crypto/control_packet.hpp"
#include "protocol/remote_input_crypto/replay_window.hpp"
#include "protocol/remote_input_crypto/sealed_packet.hpp"

namespace kestrion {
namespace {

// More packets than the media window holds, so cycling through them never meets a remembered number.
constexpr std::size_t packet_pool = 2 * media_replay_window;

// Key and addressing shared by both ends of a benchmark. Packets open only under the key, request
// id and sender they were sealed with, so sealing and opening must take all three from the same
// Link. The key and sender are random for each Link; the request id is fixed.
struct Link {
    std::array<std::uint8_t, 32> key_bytes{};
    // The parse result is dereferenced untested, so the literal must stay a valid UUID.
    Uuid request_id = *Uuid::parse("67e55044-10b1-426f-9247-bb680e5fe0c8");
    PublicKey sender = SigningKey::generate().public_key();

    Link() { randombytes_buf(key_bytes.data(), key_bytes.size()); }
    // Builds a new ControlKey from the same stored bytes on each call, so one Link can key an
    // encryptor and a decryptor alike.
    ControlKey key() const { return ControlKey(SecretArray<32>(std::span<const std::uint8_t, 32>(key_bytes))); }
};

const remote_input::InputEvent sample_event = remote_input::event::Move{-3, 12};

void ControlEncrypt(benchmark::State& state) {
    Link link;
    ControlEncryptor encryptor(link.key());
    for (auto _ : state) benchmark::DoNotOptimize(encryptor.encrypt(link.request_id, link.sender, sample_event));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ControlEncrypt);

void ControlDecrypt(benchmark::State& state) {
    Link link;
    ControlEncryptor encryptor(link.key());
    std::vector<Bytes> packets;
    // Sealed before the timed loop, by one encryptor, so that only decryption is measured and each
    // packet takes its place in a single sequence.
    for (std::size_t i = 0; i < packet_pool; ++i) packets.push_back(*encryptor.encrypt(link.request_id, link.sender, sample_event));
    ControlDecryptor decryptor(link.key());
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(decryptor.decrypt(link.request_id, link.sender, packets[next]));
        next = (next + 1) % packets.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ControlDecrypt);

// Seals the whole pool up front for the two opening benchmarks. Each chunk has the full
// max_media_chunk length, so they measure the largest packets. The caller must open them with the
// same link.
std::vector<Bytes> media_packets(const Link& link) {
    MediaEncryptor encryptor(link.key());
    const Bytes chunk(max_media_chunk, 0x47);
    std::vector<Bytes> packets;
    for (std::size_t i = 0; i < packet_pool; ++i) packets.push_back(*encryptor.encrypt(link.request_id, link.sender, chunk));
    return packets;
}

void MediaEncrypt(benchmark::State& state) {
    Link link;
    MediaEncryptor encryptor(link.key());
    const Bytes chunk(max_media_chunk, 0x47);
    for (auto _ : state) benchmark::DoNotOptimize(encryptor.encrypt(link.request_id, link.sender, chunk));
    // Counts payload bytes, not the larger sealed size, so the rates of sealing and opening
    // compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(chunk.size()));
}
BENCHMARK(MediaEncrypt);

void MediaDecrypt(benchmark::State& state) {
    Link link;
    const auto packets = media_packets(link);
    MediaDecryptor decryptor(link.key());
    std::size_t next = 0;
    for (auto _ : state) {
        auto chunk = decryptor.decrypt(link.request_id, link.sender, packets[next]);
        // A refused packet would end early and make opening look cheaper than it is, so it turns
        // the result into an error.
        if (!chunk) state.SkipWithError("a packet was refused");
        benchmark::DoNotOptimize(chunk);
        // Before an index comes round again, 2 * media_replay_window - 1 other packets have been
        // opened, enough to push its number out of the window.
        next = (next + 1) % packets.size();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(max_media_chunk));
}
BENCHMARK(MediaDecrypt);

// MediaDecryptor::decrypt without its window, built from the same pieces.
void MediaOpenWithoutWindow(benchmark::State& state) {
    Link link;
    const auto packets = media_packets(link);
    // Built once outside the loop, so that setting up the key is not timed.
    const ControlKey key = link.key();
    std::size_t next = 0;
    for (auto _ : state) {
        const Bytes& packet = packets[next];
        // The length tests come first: the short circuit keeps packet[0] from being read when a
        // packet has failed them.
        if (packet.size() < min_media_packet || packet.size() > max_media_packet || packet[0] != 1)
            state.SkipWithError("bad packet");
        const std::uint64_t sequence = sealed_packet::sequence_of(packet);
        // The additional data must match byte for byte what the encryptor authenticated, or open
        // refuses the packet. Its 66 bytes are a 9-byte label at 0, the version at 9, the 16-byte
        // request id at 10, the 32-byte sender at 26 and the 8-byte sequence at 58.
        Bytes aad(66);
        std::copy_n("KESMEDIA1", 9, aad.begin());
        aad[9] = 1;
        std::copy(link.request_id.bytes.begin(), link.request_id.bytes.end(), aad.begin() + 10);
        std::copy(link.sender.begin(), link.sender.end(), aad.begin() + 26);
        sealed_packet::write_big_endian(sequence, std::span(aad).subspan<58, 8>());
        Bytes data(packet.size() - sealed_packet::overhead);
        if (!sealed_packet::open(key, packet, aad, data)) state.SkipWithError("a packet was refused");
        benchmark::DoNotOptimize(data);
        next = (next + 1) % packets.size();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(max_media_chunk));
}
BENCHMARK(MediaOpenWithoutWindow);

// The window's part of one accepted media packet: one lookup, one insertion, one eviction.
void ReplayWindow8192(benchmark::State& state) {
    ReplayWindow<media_replay_window> window;
    std::uint64_t sequence = 0;
    for (auto _ : state) {
        // The sequence only rises, so the lookup misses every time and each iteration records.
        // Evictions start once the window is full, after the first media_replay_window iterations.
        if (!window.contains(sequence)) window.record(sequence);
        ++sequence;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReplayWindow8192);

// The same bookkeeping with the standard containers, for comparison.
void ReplayWindowStdContainers(benchmark::State& state) {
    std::unordered_set<std::uint64_t> members;
    std::deque<std::uint64_t> order;
    std::uint64_t sequence = 0;
    for (auto _ : state) {
        if (!members.contains(sequence)) {
            members.insert(sequence);
            order.push_back(sequence);
            // The set and the queue must hold the same numbers. With 0 to W-1 remembered, W being
            // media_replay_window, adding W makes the size W+1 and drops 0, leaving 1 to W. The
            // front is erased from the set before the pop, which would lose its value.
            if (order.size() > media_replay_window) {
                members.erase(order.front());
                order.pop_front();
            }
        }
        ++sequence;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReplayWindowStdContainers);

}  // namespace
}  // namespace kestrion

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
