// One control event from its text line on the controller to the host's injector, on loopback: parse,
// seal, send; receive, open, engine check, apply. The host's session loop runs on its own thread as in
// control-receive; the injector here only records the arrival, so the figure leaves out XTest's own
// cost. Reports percentiles of the per-event latency (goal: p99 under 2 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "protocol/control_handshake/control_handshake.hpp"
#include "protocol/core/uuid.hpp"
#include "protocol/remote_input/event_text.hpp"
#include "protocol/remote_input_crypto/control_packet.hpp"
#include "remote_control/host_session.hpp"

namespace {

using namespace kestrion;
namespace asio = boost::asio;

// Shared by two threads: the host session calls apply on the thread that runs the io_context,
// while the benchmark thread sleeps in wait_for. The mutex guards the count, and one notification
// is enough because there is a single waiter.
class RecordingInjector final : public platform_input::Injector {
public:
    void apply(const remote_input::HostAction&) override {
        const std::lock_guard lock(mutex_);
        ++applied_;
        changed_.notify_one();
    }
    // The count is a running total that is never reset, and the predicate is tested before
    // sleeping, so an event applied before this call is not missed. There is no time limit: the
    // call returns only once enough events have reached apply.
    void wait_for(std::uint64_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return applied_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t applied_ = 0;
};

void BM_EventLineToInjection(benchmark::State& state) {
    const auto host_identity = SigningKey::generate();
    const auto controller_identity = SigningKey::generate();
    const Uuid request_id = *Uuid::parse("6f1d2c3b-4a59-4e68-9d7c-8b1a2f3e4d5c");
    // The handshake runs in memory, outside the timed loop. The answer needs the offer, and
    // finishing consumes the pending state, so the order is fixed; the controller's key then goes
    // to the encryptor and the host's to the decryptor.
    auto created = control_handshake::create_offer(controller_identity, request_id);
    auto accepted = control_handshake::accept_offer(host_identity, request_id, controller_identity.public_key(),
                                                    created.offer);
    auto sender_key = control_handshake::finish_offer(std::move(created.pending), host_identity.public_key(),
                                                      accepted->answer);
    ControlEncryptor encryptor(std::move(*sender_key));

    asio::io_context io;
    // Port 0 lets the system pick a free port. Both sockets are bound before either connects,
    // since each needs the other's port; once connected, the controller can send without naming an
    // address.
    asio::ip::udp::socket host(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    asio::ip::udp::socket controller(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    host.connect(controller.local_endpoint());
    controller.connect(host.local_endpoint());

    ControlDecryptor decryptor(std::move(accepted->key));
    remote_input::HostInputEngine engine;
    (void)engine.register_participant(controller_identity.public_key(), {true, true, false},
                                      remote_input::KeyboardPolicy{remote_input::KeyboardPolicy::Full{}});
    RecordingInjector injector;
    remote_control::StopSignals stops(io.get_executor());
    remote_control::HostSession session{host, decryptor, engine, controller_identity.public_key(), request_id,
                                        &injector, nullptr, stops,
                                        []() -> asio::awaitable<bool> { co_return true; },
                                        kestrion::Clock::now() + std::chrono::hours(1), "", ""};
    std::atomic<bool> done{false};
    // Spawned before the runner thread starts, so that io.run() finds work and does not return at
    // once.
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        co_await remote_control::run_host_session(session);
        done = true;
    }, asio::detached);
    std::thread runner([&] { io.run(); });

    std::vector<double> micros;
    std::uint64_t sent = 0;
    // Each press is followed by its release, so nothing stays held between rounds: the 20,000
    // iterations make 4,000 full rounds of the five lines.
    const char* lines[] = {"key:w:down", "key:w:up", "move:3:-2", "button:left:down", "button:left:up"};
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const auto event = remote_input::parse_input_event(lines[sent % 5]);
        const auto packet = encryptor.encrypt(request_id, controller_identity.public_key(), event);
        controller.send(asio::buffer(*packet));
        // The first event waits for a total of 1, the second for 2. Only one event is in flight at
        // a time, so no figure includes queueing behind another.
        injector.wait_for(++sent);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
    }
    host.close();   // ends the session with a receive failure
    // The session and its coroutine use locals of this function, so the thread must end before
    // they are destroyed.
    runner.join();

    std::sort(micros.begin(), micros.end());
    // Needs sorted, non-empty samples. With 20,000 of them, 0.99 gives index 19,800; the minimum
    // keeps a p of 1 on the last sample.
    auto percentile = [&](double p) { return micros[std::min(micros.size() - 1, std::size_t(p * micros.size()))]; };
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
    state.counters["max_us"] = micros.back();
}
// Real time, because this thread sleeps while the host's thread works, and its own CPU time would
// leave that out.
BENCHMARK(BM_EventLineToInjection)->Iterations(20000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
