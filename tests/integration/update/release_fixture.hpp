#pragma once
// What the updater's integration tests share: a test CA made with openssl, an HTTPS release host in
// Python that the test scripts route by route, a publisher key made by PyNaCl, and a way to run one
// asynchronous call to its end on an io_context of its own, as a desktop job does.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "protocol/core/bytes.hpp"
#include "protocol/update/manifest.hpp"
#include "support/subprocess.hpp"
#include "support/temp_home.hpp"

namespace kestrion::updater::testing {

template <typename T>
T run_async(boost::asio::awaitable<T> task) {
    boost::asio::io_context io;
    auto result = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
    io.run();
    return result.get();
}

// The messages of the error a call ends with, outermost first; empty when it succeeds.
template <typename T>
std::vector<std::string> failure_of(boost::asio::awaitable<T> task) {
    try {
        run_async(std::move(task));
    } catch (const std::exception& error) {
        return error_chain(error);
    }
    return {};
}

std::string release_host_script();

// Runs a command to its end and returns its stdout; fails the test when it does not exit with 0.
std::string run_tool(const std::vector<std::string>& argv, const std::string& stdin_text = {});

// A CA and a server certificate it signed for 127.0.0.1 and localhost.
class TestCa {
public:
    TestCa();
    std::string file(const char* name) const { return (directory_.path() / name).string(); }

private:
    kestrion::testing::TempDirectory directory_{"kestrion-update-ca-"};
};

// SSL_CERT_FILE for the life of the object, so clients made meanwhile trust only the test CA.
class TrustedRoots {
public:
    explicit TrustedRoots(const std::string& file);
    ~TrustedRoots();
    TrustedRoots(const TrustedRoots&) = delete;
    TrustedRoots& operator=(const TrustedRoots&) = delete;

private:
    std::optional<std::string> previous_;
};

// An Ed25519 key pair made by PyNaCl, and manifests signed with it by the Python publisher.
struct PublisherKey {
    std::string seed_hex;
    std::string public_key;  // padded standard base64

    static PublisherKey generate();
};

struct PublishedSignature {
    Bytes signed_bytes;
    std::string signature;  // padded standard base64
};

nlohmann::json manifest_json(const update::Manifest& manifest);
PublishedSignature publish(const PublisherKey& key, const update::Manifest& manifest);

struct Route {
    unsigned status = 200;
    Bytes body = {};
    std::optional<std::filesystem::path> body_file = std::nullopt;
    nlohmann::json headers = nlohmann::json::object();
    std::optional<std::uint64_t> content_length = std::nullopt;   // announced instead of the body's length
    bool chunked = false;
    std::optional<std::size_t> stall_after_bytes = std::nullopt;  // headers and this many body bytes, then silence
};

class ReleaseHost {
public:
    explicit ReleaseHost(const TestCa& ca);
    ~ReleaseHost();

    std::string url(const std::string& path) const;
    int port() const { return port_; }
    void route(const std::string& path, const Route& route);
    // The paths requested so far, in order.
    std::vector<std::string> requested_paths() const;

private:
    kestrion::testing::TempDirectory directory_{"kestrion-release-host-"};
    nlohmann::json routes_ = nlohmann::json::object();
    std::optional<kestrion::testing::Subprocess> server_;
    int port_ = 0;
};

Bytes bytes_of(std::string_view text);
update::Sha256Digest sha256_of(ByteView bytes);
Bytes read_file(const std::filesystem::path& path);

}  // namespace kestrion::updater::testing
