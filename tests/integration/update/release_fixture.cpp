/*
 * Runs openssl and a Python script as child processes and turns their output into certificates,
 * keys, signatures and a live HTTPS host. Short jobs go through run_tool, which waits for the exit
 * and hands back stdout, and the key and signing helpers parse that as JSON. The host process
 * instead stays up for the life of its object and shares two files with it: a route table that the
 * tests rewrite and a request log that they read back. TrustedRoots has to be in place before a
 * client is made that should accept the test CA.
 */
#include "release_fixture.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <sodium.h>

#include "protocol/core/base64.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::updater::testing {
namespace {

using kestrion::testing::Subprocess;

constexpr std::chrono::seconds tool_time_limit{30};
constexpr std::chrono::seconds server_start_limit{60};   // only ends a hung start: a loaded machine is slow

// Reads two digits per byte, so "0aff" gives {10, 255}. An odd last digit is dropped, and a pair
// that does not start with a hex digit makes std::stoi throw.
Bytes bytes_of_hex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

}  // namespace

std::string release_host_script() {
    return std::string(KESTRION_SOURCE_DIR_PATH) + "/tests/integration/update/release_host.py";
}

// The command needs at least one argument, since the failure message reads argv[1]. A failure is
// recorded without throwing and returns an empty string, on which the JSON parse in generate() and
// publish() then throws.
std::string run_tool(const std::vector<std::string>& argv, const std::string& stdin_text) {
    Subprocess tool(argv, {kestrion::testing::environment_with({}), !stdin_text.empty(), false});
    if (!stdin_text.empty()) {
        tool.write_stdin(stdin_text);
        // Closing stdin gives the tool its end of input; a tool that reads to the end would
        // otherwise wait until the time limit.
        tool.close_stdin();
    }
    const auto status = tool.wait(tool_time_limit);
    if (!status || *status != 0) {
        ADD_FAILURE() << argv[0] << " " << argv[1] << " failed: " << tool.rest_of_stderr();
        return {};
    }
    return tool.rest_of_stdout();
}

TestCa::TestCa() {
    const std::string dir = directory_.path().string();
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it. It is passed to the signing step because openssl x509 -req takes the
    // extensions from there, and the IP entry is what lets clients accept the address that
    // ReleaseHost::url uses.
    std::ofstream(directory_.path() / "server.ext")
        << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    run_tool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", dir + "/ca.key", "-out", dir + "/ca.pem", "-days", "2", "-subj", "/CN=Kestrion Update Test CA",
              "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"});
    run_tool({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              dir + "/server.key", "-out", dir + "/server.csr", "-subj", "/CN=127.0.0.1"});
    run_tool({"openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
              "-CAcreateserial", "-out", dir + "/server.pem", "-days", "2", "-extfile", dir + "/server.ext"});
}

TrustedRoots::TrustedRoots(const std::string& file) {
    // The value is copied because setenv may invalidate the pointer from getenv. An unset variable
    // leaves previous_ empty, so the destructor removes it again instead of setting it to an empty
    // text.
    if (const char* old = std::getenv("SSL_CERT_FILE")) previous_ = old;
    setenv("SSL_CERT_FILE", file.c_str(), 1);
}

TrustedRoots::~TrustedRoots() {
    if (previous_) {
        setenv("SSL_CERT_FILE", previous_->c_str(), 1);
    } else {
        unsetenv("SSL_CERT_FILE");
    }
}

PublisherKey PublisherKey::generate() {
    const auto reply = nlohmann::json::parse(run_tool({KESTRION_TEST_PYTHON_PATH, release_host_script(), "keygen"}));
    return {reply.at("seed").get<std::string>(), reply.at("public_key").get<std::string>()};
}

nlohmann::json manifest_json(const update::Manifest& manifest) {
    return {{"version", manifest.version},
            {"target", manifest.target},
            {"url", manifest.url},
            {"size", manifest.size},
            {"sha256", manifest.sha256}};
}

PublishedSignature publish(const PublisherKey& key, const update::Manifest& manifest) {
    // The seed travels as an argument and the manifest on stdin, as the JSON that manifest_json
    // builds, with the digest as an array of numbers.
    const auto reply = nlohmann::json::parse(
        run_tool({KESTRION_TEST_PYTHON_PATH, release_host_script(), "sign", key.seed_hex}, manifest_json(manifest).dump()));
    return {bytes_of_hex(reply.at("signed_bytes").get<std::string>()), reply.at("signature").get<std::string>()};
}

ReleaseHost::ReleaseHost(const TestCa& ca) {
    const auto routes = directory_.path() / "routes.json";
    // The table exists, still without routes, before the process that is given its path starts.
    std::ofstream(routes) << routes_.dump();
    server_.emplace(std::vector<std::string>{KESTRION_TEST_PYTHON_PATH, release_host_script(), "serve", "--cert",
                                             ca.file("server.pem"), "--key", ca.file("server.key"), "--routes",
                                             routes.string(), "--log", (directory_.path() / "requests.log").string()},
                    kestrion::testing::SpawnOptions{kestrion::testing::environment_with({}), false, false});
    // Blocks until the host reports its port, so url() is usable once the constructor returns.
    // "listening 43210" gives port 43210.
    const auto line = server_->read_line(server_start_limit);
    if (!line || !line->starts_with("listening ")) {
        throw Error("release host did not start: " + server_->rest_of_stderr(std::chrono::seconds(1)));
    }
    port_ = std::stoi(line->substr(std::string_view("listening ").size()));
}

// Members are destroyed in reverse order of declaration, so server_ goes before the directory that
// holds its files.
ReleaseHost::~ReleaseHost() = default;

std::string ReleaseHost::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// Replaces whatever the path had before. A body_file takes precedence over body, and the two
// optional settings are written only when set.
void ReleaseHost::route(const std::string& path, const Route& route) {
    nlohmann::json entry = {{"status", route.status}, {"headers", route.headers}, {"chunked", route.chunked}};
    if (route.body_file) {
        entry["body_file"] = route.body_file->string();
    } else {
        entry["body_base64"] = base64_encode(route.body);
    }
    if (route.content_length) entry["content_length"] = *route.content_length;
    if (route.stall_after_bytes) entry["stall_after_bytes"] = *route.stall_after_bytes;
    routes_[path] = entry;
    // Written whole and renamed, so the host never reads a half-written table.
    const auto partial = directory_.path() / "routes.json.partial";
    // This stream too is closed at the end of its statement, so the rename moves a fully flushed
    // file.
    std::ofstream(partial) << routes_.dump();
    std::filesystem::rename(partial, directory_.path() / "routes.json");
}

// Reads one path per log line; a log that does not exist yet gives an empty list.
std::vector<std::string> ReleaseHost::requested_paths() const {
    std::vector<std::string> paths;
    std::ifstream log(directory_.path() / "requests.log");
    for (std::string line; std::getline(log, line);) paths.push_back(line);
    return paths;
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// libsodium's SHA-256, apart from the one the client verifies with.
update::Sha256Digest sha256_of(ByteView bytes) {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0) throw Error("libsodium failed to initialise");
    update::Sha256Digest digest{};
    crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
    return digest;
}

// A file that cannot be opened reads as empty, without an error.
Bytes read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace kestrion::updater::testing
