// A 32 MiB attachment upload to a sink on loopback that discards what it reads, so the figures are the
// client's alone. "copies" is the growth of the process's peak resident set during the upload divided by
// the file's size: the client should hold about one copy of the file. The hash benchmark shows BLAKE3's
// speed on the same amount of data (its SIMD paths run at several GB/s; the portable code at about one).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "api/upload.hpp"
#include "protocol/core/blake3.hpp"

namespace kestrion::api {
namespace {

// Times a whole attachment upload and, beside it, BLAKE3 over the same number of bytes. The sink's
// own thread accepts, drains and answers connections while the benchmark thread runs the upload
// coroutine on an io_context. Client and sink share one process, so the sink's memory counts in
// the resident set read from /proc and has to stay small.
constexpr std::size_t file_bytes = 32u * 1024 * 1024;
constexpr double mebibyte = 1024.0 * 1024.0;

// Answers every request with a fixed upload record after reading and dropping its body.
class DiscardingSink {
public:
    DiscardingSink() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero from the value initialisation, so the kernel picks a free one, which
        // getsockname reads back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last: the thread uses listener_, and a client that connects before the first
        // accept waits in the backlog.
        thread_ = std::thread([this] { serve(); });
    }
    ~DiscardingSink() {
        // Set before the shutdown, which makes the blocked accept fail, so the loop finds the flag
        // when it tests it again. The descriptor is closed only after the join, when the thread no
        // longer uses it.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void serve() {
        static const std::string body =
            R"({"attachment":{"id":"6f1b2c4e-1d2a-4c6b-9a8e-0f1e2d3c4b5a","filename":"f","content_type":"x",)"
            R"("size":33554432,"expires_at":0,"expired":false}})";
        // One request per connection: the header announces the close that follows the reply.
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        // Reused for every read, so body bytes are overwritten instead of piling up in the
        // measured process.
        std::vector<char> scratch(64 * 1024);
        while (!stopping_) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            std::string head;
            std::size_t body_left = 0;
            for (;;) {
                const ssize_t got = ::read(connection, scratch.data(), scratch.size());
                if (got <= 0) break;
                // True only while the header is incomplete; later reads are just counted off
                // body_left.
                if (body_left == 0 && head.find("\r\n\r\n") == std::string::npos) {
                    head.append(scratch.data(), static_cast<std::size_t>(got));
                    const auto end = head.find("\r\n\r\n");
                    if (end == std::string::npos) continue;
                    const auto field = head.find("Content-Length: ");
                    // 16 is the length of "Content-Length: "; stoul stops at the carriage return.
                    const std::size_t length = field == std::string::npos ? 0 : std::stoul(head.substr(field + 16));
                    // The read that ends the header may carry body bytes too: with a 200-byte
                    // header in a full 65,536-byte read, 65,336 are already in.
                    const std::size_t already = head.size() - (end + 4);
                    body_left = length - already;
                } else {
                    body_left -= static_cast<std::size_t>(got);
                }
                if (body_left == 0) break;
            }
            ::write(connection, reply.data(), reply.size());
            ::close(connection);
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

double peak_rss_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The kernel gives kB, and stod skips the padding and stops at the unit: "VmHWM:   65536
        // kB" gives 64.
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

double current_rss_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Linux resets the peak to the current resident set when "5" is written here.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string random_file() {
    const std::string path = "/tmp/kestrion-bench-upload-" + std::to_string(::getpid()) + ".bin";
    // The fixed seed gives the same contents in every run.
    std::mt19937_64 random(5);
    // 4,194,304 words of 8 bytes; the vector is freed on return, before any baseline is read.
    std::vector<std::uint64_t> words(file_bytes / 8);
    for (auto& word : words) word = random();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(words.data()), file_bytes);
    return path;
}

void upload_32_mib(benchmark::State& state) {
    const std::string path = random_file();
    DiscardingSink sink;
    const HttpClient client;
    const SigningKey key = SigningKey::generate();
    double worst_growth = 0;
    for (auto _ : state) {
        const double before = current_rss_mib();
        // Without this, the peak left by random_file or an earlier iteration would count as this
        // upload's.
        reset_peak_rss();
        boost::asio::io_context io;
        auto done = boost::asio::co_spawn(io, upload_media(client, key, sink.base_url(), Uuid{}, path),
                                          boost::asio::use_future);
        // Runs the coroutine to its end on this thread, so get() has its result ready, or rethrows
        // its exception.
        io.run();
        benchmark::DoNotOptimize(done.get());
        // The worst iteration is kept, since memory the allocator retains can make later growth
        // look smaller.
        worst_growth = std::max(worst_growth, peak_rss_mib() - before);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_bytes));
    state.counters["peak_rss_growth_MiB"] = worst_growth;
    // A growth of 40 MiB over the 32 MiB file gives 1.25.
    state.counters["copies"] = worst_growth / (file_bytes / mebibyte);
}
// Wall time, because the upload also waits on the socket and the sink's thread, which this
// thread's CPU time leaves out.
BENCHMARK(upload_32_mib)->Unit(benchmark::kMillisecond)->UseRealTime();

void hash_32_mib(benchmark::State& state) {
    // Constant bytes will do: BLAKE3's speed depends on the length, not the contents.
    const Bytes data(file_bytes, 0x6b);
    for (auto _ : state) benchmark::DoNotOptimize(blake3_hash(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_bytes));
}
BENCHMARK(hash_32_mib)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrion::api

BENCHMARK_MAIN();
