/*
 * Checks certificate trust, host name matching and SNI over real TLS connections. TestCa makes a
 * throwaway CA and server certificate with openssl, the server is started with them, and
 * TrustedRoots points SSL_CERT_FILE at the CA or clears it before a client is built. That order
 * matters, as the roots have to be in place before the first TLS connection. The last test
 * replaces the server with a small Python peer that prints what the handshake carried.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "api/request.hpp"
#include "api/websocket_client.hpp"
#include "api_fixture.hpp"
#include "support/subprocess.hpp"
#include "support/temp_home.hpp"

namespace kestrion::api {
namespace {

using kestrion::testing::Subprocess;
using kestrion::testing::TempDirectory;
using kestrion::testing::TestServer;
using testing::failure_of;
using testing::run_async;

// Bounds each openssl run as well as each wait for a line from the Python peer.
constexpr std::chrono::seconds tool_time_limit{30};

// Returns void because the fatal gtest assertions need that, and a failed one leaves only this
// function, not its caller. The failure text reads argv[0] and argv[1], so pass at least two
// arguments.
void run_tool(const std::vector<std::string>& argv) {
    Subprocess tool(argv, {kestrion::testing::environment_with({}), false, false});
    const auto status = tool.wait(tool_time_limit);
    ASSERT_TRUE(status.has_value());
    ASSERT_EQ(*status, 0) << argv[0] << " " << argv[1] << ": " << tool.rest_of_stderr();
}

// A test CA made here with openssl, and a server certificate it signed for the name "localhost" only.
class TestCa {
public:
    // The three openssl runs depend on each other: the first writes the CA key and its self-signed
    // certificate, the second a server key and signing request, and the third signs that request
    // with the CA key.
    TestCa() {
        const std::string dir = directory_.path().string();
        // The unnamed stream is destroyed at the end of the statement, which closes and flushes
        // the file before openssl reads it.
        std::ofstream(directory_.path() / "server.ext")
            << "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
        run_tool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                  "-keyout", dir + "/ca.key", "-out", dir + "/ca.pem", "-days", "2", "-subj", "/CN=Kestrion Test CA",
                  "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"});
        run_tool({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                  dir + "/server.key", "-out", dir + "/server.csr", "-subj", "/CN=localhost"});
        // The extensions come from server.ext at signing time. The alternative name in it is what
        // clients compare with the host they dialled.
        run_tool({"openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey",
                  dir + "/ca.key", "-CAcreateserial", "-out", dir + "/server.pem", "-days", "2", "-extfile",
                  dir + "/server.ext"});
    }
    std::string file(const char* name) const { return (directory_.path() / name).string(); }

private:
    // Initialized before the constructor body runs, which already writes into it.
    TempDirectory directory_{"kestrion-ca-"};
};

// SSL_CERT_FILE for the length of one test, so a client built meanwhile trusts only the test CA. The
// process reads its roots once, at its first TLS connection: each case runs in a process of its own.
class TrustedRoots {
public:
    explicit TrustedRoots(const std::optional<std::string>& file) {
        // Copied into a string at once, because the pointer from getenv may become invalid when
        // the environment is changed below.
        if (const char* old = std::getenv("SSL_CERT_FILE")) previous_ = old;
        if (file) {
            setenv("SSL_CERT_FILE", file->c_str(), 1);
        } else {
            // Without a file the variable is removed, so a value inherited from the developer's
            // shell cannot influence the test.
            unsetenv("SSL_CERT_FILE");
        }
    }
    ~TrustedRoots() {
        if (previous_) {
            setenv("SSL_CERT_FILE", previous_->c_str(), 1);
        } else {
            unsetenv("SSL_CERT_FILE");
        }
    }

private:
    // Empty means the variable was not set before; the destructor then unsets it rather than
    // leaving an empty value.
    std::optional<std::string> previous_;
};

class Tls : public ::testing::Test {
protected:
    // Must stay declared before server, whose initializer asks it for the certificate and key
    // files.
    TestCa ca;
    TestServer server{{"--tls-cert", ca.file("server.pem"), "--tls-key", ca.file("server.key")}};
    SigningKey key = SigningKey::generate();

    std::string url(const char* host) const { return std::string("https://") + host + ":" + std::to_string(server.port()); }
};

TEST_F(Tls, TrustedWhenTheTestCaIsConfigured) {
    TrustedRoots roots(ca.file("ca.pem"));
    const HttpClient client;
    run_async(request_bytes(client, key, Method::get, url("localhost"), "/api/v1/servers"));
    EXPECT_EQ(server.requests().back()["signature"], "ok");

    // The lambda is a coroutine that uses its captures after suspending. That works because
    // run_async finishes within the same full expression, while the temporary lambda still exists.
    const auto message = run_async([&]() -> boost::asio::awaitable<WebSocketMessage> {
        auto connection = co_await WebSocketConnection::connect(
            client, signed_websocket_request(key, url("localhost"), "/api/v1/servers/events"));
        auto first = co_await connection.read();
        // The message is held in first, so the connection can be closed properly before it is
        // returned.
        co_await connection.close();
        co_return first;
    }());
    EXPECT_EQ(std::string(message.data.begin(), message.data.end()), "[]");
}

TEST_F(Tls, RefusedWithoutTheTestCa) {
    TrustedRoots roots(std::nullopt);
    const HttpClient client;
    const auto chain = failure_of(request_bytes(client, key, Method::get, url("localhost"), "/api/v1/servers"));
    // Entry 0 is the outer message; the TLS reason is read from entry 1, so at least two entries
    // must exist.
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[1], "TLS handshake with localhost failed: certificate verify failed: "
                        "unable to get local issuer certificate");
    // The handshake fails before any HTTP is exchanged, so no signed request reaches the server's
    // log.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Tls, RefusedWhenTheCertificateNamesAnotherHost) {
    TrustedRoots roots(ca.file("ca.pem"));
    const HttpClient client;
    // The CA is trusted here, which leaves the name as the sole reason to refuse: an IP address in
    // the URL is matched against IP entries, and the certificate has only DNS:localhost.
    const auto chain = failure_of(request_bytes(client, key, Method::get, url("127.0.0.1"), "/api/v1/servers"));
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[1], "TLS handshake with 127.0.0.1 failed: certificate verify failed: IP address mismatch");
    EXPECT_TRUE(server.requests().empty());
}

// The host name goes out as SNI: a small TLS server reports the name the client sent.
TEST(TlsSni, HostNameIsSentAsServerNameIndication) {
    TestCa ca;
    // Binding to port 0 lets the system pick a free port, which is printed only once the socket is
    // listening. The SNI callback returns None, the result of append, and that lets the handshake
    // go on. The peer serves one connection, waits for the blank line that ends the request
    // headers, replies, and then prints the names it collected.
    const std::string script = R"(
import socket, ssl, sys
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
names = []
context.sni_callback = lambda connection, name, ctx: names.append(name)
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
connection, _ = listener.accept()
tls = context.wrap_socket(connection, server_side=True)
while b"\r\n\r\n" not in tls.recv(65536):
    pass
tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]")
print("sni", names, flush=True)
)";
    // With -c, Python puts the arguments after the script at sys.argv[1] and up, so the
    // certificate has to come before the key.
    Subprocess peer({kestrion::testing::test_python(), "-c", script, ca.file("server.pem"), ca.file("server.key")},
                    {kestrion::testing::environment_with({}), false, true});
    // Waits for the port line, which also guarantees that the peer is listening before the client
    // connects.
    const auto port = peer.read_line(tool_time_limit);
    ASSERT_TRUE(port.has_value());
    TrustedRoots roots(ca.file("ca.pem"));
    const HttpClient client;
    const SigningKey key = SigningKey::generate();
    const Bytes reply =
        run_async(request_bytes(client, key, Method::get, "https://localhost:" + *port, "/api/v1/servers"));
    EXPECT_EQ(std::string(reply.begin(), reply.end()), "[]");
    // The second line printed is a Python list, so this checks both the name and that it was
    // reported exactly once, without the port.
    EXPECT_EQ(peer.read_line(tool_time_limit), "sni ['localhost']");
}

}  // namespace
}  // namespace kestrion::api
