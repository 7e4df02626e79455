// The direct address exchange between two identities through the test server's signal mailbox, with
// a local STUN server (coturn) and the independent Python implementation of the sealed payloads
// (tests/peers/signal_peer.py) on the other side.
#include <fstream>
#include <random>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "direct/candidates.hpp"
#include "integration/gui_live/live_fixture.hpp"
#include "protocol/records/signal_records.hpp"
#include "support/batch_peer.hpp"
#include "support/subprocess.hpp"

namespace kestrion::gui::testing {
namespace {

namespace rest = kestrion::api;
using kestrion::testing::ask_batch_peer;
using kestrion::testing::to_hex;

// The port for coturn lies below the kernel's range for automatic ports: a socket bound to port 0
// meanwhile, any other test's, can never take it before coturn binds it (coturn retries a taken port
// for ever instead of failing).
constexpr const char* automatic_ports_file = "/proc/sys/net/ipv4/ip_local_port_range";
// Lowest port picked at random. With an automatic range that starts at 32768, the picks run from
// 20000 to 32767.
constexpr int picked_ports_floor = 20000;
// Bounds the search, so that a crowded range ends in the fallback instead of an endless loop.
constexpr int port_picks = 100;

// Binds a loopback UDP socket to `port` (0: any) and closes it again: the port it had, or 0 when taken.
int try_loopback_port(int port) {
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    // After a bind to port 0 only the kernel knows the port, so getsockname writes it back into
    // `address`. If the socket could not be opened, the bind fails as well and the result is 0.
    const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(probe);
    return bound ? ntohs(address.sin_port) : 0;
}

// Tries random ports below the automatic range first and falls back to one the kernel chooses. If
// the range file cannot be read, the lower bound stays 0 and the random picks are skipped.
int free_udp_port() {
    int automatic_low = 0;
    std::ifstream(automatic_ports_file) >> automatic_low;
    if (automatic_low > picked_ports_floor) {
        std::mt19937 random(std::random_device{}());
        // Both ends are inclusive, hence the minus one. The check above keeps the interval from
        // being empty: a range starting at 20001 leaves just port 20000.
        std::uniform_int_distribution<int> pick(picked_ports_floor, automatic_low - 1);
        for (int attempt = 0; attempt < port_picks; ++attempt) {
            if (const int port = try_loopback_port(pick(random))) return port;
        }
    }
    return try_loopback_port(0);
}

// coturn answering STUN only, on loopback; ready once it has answered one Binding request.
class LocalStun {
public:
    // Starts the server and then uses gather_candidates as the readiness probe, trying again every
    // 50 ms for up to 30 seconds. Any exception from it counts as not ready yet.
    LocalStun() : port_(free_udp_port()), folder_("kestrion-coturn-") {
        process_ = std::make_unique<kestrion::testing::Subprocess>(
            std::vector<std::string>{"/usr/bin/turnserver", "-n", "--stun-only", "--listening-ip", "127.0.0.1",
                                     "--listening-port", std::to_string(port_), "--no-cli", "--no-tls", "--no-dtls",
                                     "--log-file", "stdout", "--db", (folder_.path() / "turndb").string(),
                                     "--pidfile", (folder_.path() / "turnserver.pid").string()},
            kestrion::testing::SpawnOptions{});
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < give_up) {
            try {
                (void)run_async(gather_candidates(address()));
                return;
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));   // not listening yet
            }
        }
        // Records a failure without throwing, so the constructor still completes and the test body
        // runs on.
        ADD_FAILURE() << "coturn did not answer on " << address();
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    // The order of these members matters: the port and the folder must exist before the process is
    // started with them, and the process object is destroyed before the folder it writes to.
    int port_;
    kestrion::testing::TempDirectory folder_;
    std::unique_ptr<kestrion::testing::Subprocess> process_;
};

// The desktop under test is one side of the exchange. The other is `peer`, a member of the same
// server, played by calls signed with its key and by the Python script that seals and opens
// payloads.
class DirectCandidatesExchange : public LiveTest {
protected:
    DirectCandidatesExchange() {
        server_id = create_server("Lab");
        join(server_id, peer);
    }
    // Has the Python side seal a payload for `recipient`, naming the server and the kind as well.
    // The plaintext travels as hex. Without a reply, at(0) throws, so no test goes on with an
    // empty payload.
    std::string seal_for(const std::string& recipient, const std::string& plaintext) const {
        const auto replies = ask_batch_peer("signal_peer.py", {{{"op", "seal"},
                                                                {"recipient", recipient},
                                                                {"server_id", server_id.to_string()},
                                                                {"kind", "ice_candidate"},
                                                                {"plaintext_hex", to_hex(as_bytes(plaintext))}}});
        EXPECT_EQ(replies.size(), 1u);
        return replies.at(0).at("sealed");
    }
    // Posts as the peer, always into the desktop's mailbox. The address on the signal is
    // independent of the key the payload was sealed for, and that is how a test can deliver one
    // the desktop cannot open.
    Uuid post_signal_from_peer(const std::string& sealed) {
        const protocol::SendSignal body{.recipient_key = key.public_key_text(),
                                        .kind = protocol::SignalKind::ice_candidate, .payload = sealed};
        return call<protocol::Signal>(rest::Method::post, rest::paths::signals(server_id), rest::json(body), &peer.key)
            .id;
    }
    // The DELETE requests on single signals, in the order in which they were made.
    std::vector<nlohmann::json> deletions() const {
        std::vector<nlohmann::json> made;
        for (auto& request : requests_to("/api/v1/signals/")) {
            if (request["method"] == "DELETE") made.push_back(std::move(request));
        }
        return made;
    }

    Uuid server_id;
    OtherUser peer;
    // Fixed, so that it can be written into the JSON payloads and compared with what comes back.
    const Uuid request = *Uuid::parse("5f1d2c3b-4a59-4e6f-8a7b-9c0d1e2f3a4b");
};

TEST_F(DirectCandidatesExchange, HostSharesItsAddressSealedForTheRequester) {
    LocalStun stun;
    desktop->stun_server = stun.address();
    // The port is chosen here rather than left to the desktop, because the expected plaintext
    // below has to name it.
    const int listen_port = free_udp_port();
    desktop->control_listen_address = "127.0.0.1:" + std::to_string(listen_port);
    desktop->share_direct_candidates(server_id, request, peer.public_key());
    EXPECT_EQ(next_result_of<ResultData::Notice>().text,
              "Direct address shared securely; the requester can now discover it");

    // Signed with the peer's key, since the shared address was sent to the peer's mailbox and not
    // to the desktop's.
    const auto mailbox = call<std::vector<protocol::Signal>>(rest::Method::get, rest::paths::signals(server_id),
                                                             std::nullopt, &peer.key);
    ASSERT_EQ(mailbox.size(), 1u);
    EXPECT_EQ(mailbox[0].kind, "ice_candidate");
    EXPECT_EQ(mailbox[0].sender_key, key.public_key_text());
    // Opened with the peer's seed by the other implementation, so the test passes only if both
    // agree on the sealed format.
    const auto opened = ask_batch_peer("signal_peer.py", {{{"op", "open"},
                                                           {"seed_hex", to_hex(ByteView(peer.key.seed().data(), peer.key.seed().size()))},
                                                           {"server_id", server_id.to_string()},
                                                           {"kind", "ice_candidate"},
                                                           {"sealed", mailbox[0].payload}}});
    ASSERT_EQ(opened.size(), 1u);
    const Bytes plaintext = kestrion::testing::from_hex(std::string(opened[0].at("plaintext_hex")));
    // STUN saw the socket's own concrete address, so that one address is the whole list.
    EXPECT_EQ(std::string(plaintext.begin(), plaintext.end()),
              R"({"request_id":")" + request.to_string() + R"(","addresses":["127.0.0.1:)" +
                  std::to_string(listen_port) + R"("]})");
}

TEST_F(DirectCandidatesExchange, AListenAddressThatIsNoSocketAddressStartsNoJob) {
    // A host name instead of a numeric address. The error is in the status as soon as the call
    // returns, with no result to wait for.
    desktop->control_listen_address = "localhost:7000";
    desktop->share_direct_candidates(server_id, request, peer.public_key());
    EXPECT_EQ(desktop->status, "Invalid direct listen address: invalid socket address syntax");
    EXPECT_EQ(desktop->pending_jobs, 0u);
}

TEST_F(DirectCandidatesExchange, RequesterSkipsAForeignSignalAndTakesTheMatchingOne) {
    OtherUser stranger;
    // The tail shared by all three payloads. It begins with the quote that closes the request id,
    // so each payload is the opening of the object, an id and this.
    const std::string addresses = R"(","addresses":["198.51.100.7:7000","10.0.0.1:7000"]})";
    // Sealed for someone else: it can never be opened here.
    const Uuid foreign = post_signal_from_peer(
        seal_for(stranger.public_key(), R"({"request_id":")" + request.to_string() + addresses));
    const Uuid other_request = post_signal_from_peer(
        seal_for(key.public_key_text(), R"({"request_id":"00000000-0000-4000-8000-000000000001)" + addresses));
    const Uuid matching = post_signal_from_peer(
        seal_for(key.public_key_text(), R"({"request_id":")" + request.to_string() + addresses));

    desktop->find_direct_peer(server_id, request, peer.public_key());
    const auto found = next_result_of<ResultData::DirectPeerFound>();
    // The first of the two addresses in the payload is the one reported.
    EXPECT_EQ(found.address, "198.51.100.7:7000");
    EXPECT_EQ(found.request, request);

    // The signal that could not be opened and the one that was used are both deleted, in mailbox
    // order. The one for another request was opened too, but is left alone.
    const auto deleted = deletions();
    ASSERT_EQ(deleted.size(), 2u);
    EXPECT_EQ(deleted[0]["path"], rest::paths::signal(foreign));
    EXPECT_EQ(deleted[1]["path"], rest::paths::signal(matching));
    const auto left = call<std::vector<protocol::Signal>>(rest::Method::get, rest::paths::signals(server_id));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, other_request);   // another request's address stays for its own reader
}

// The three calls build on one another: an empty mailbox, then a signal with a bad address, then
// that same signal looked for under another sender.
TEST_F(DirectCandidatesExchange, RequesterErrors) {
    desktop->find_direct_peer(server_id, request, peer.public_key());
    EXPECT_EQ(next_error(), "No direct address from the host yet. Ask them to click Share direct address.");

    // The second address is well formed, yet the desktop does not fall back to it: a bad first
    // entry fails the whole search.
    post_signal_from_peer(seal_for(key.public_key_text(), R"({"request_id":")" + request.to_string() +
                                                              R"(","addresses":["not an address","1.2.3.4:5"]})"));
    desktop->find_direct_peer(server_id, request, peer.public_key());
    EXPECT_EQ(next_error(), "host sent an invalid direct address");
    // From another member, even for this request: not the host's address.
    desktop->find_direct_peer(server_id, request, OtherUser{}.public_key());
    EXPECT_EQ(next_error(), "No direct address from the host yet. Ask them to click Share direct address.");
    // None of the failed searches deletes anything. The third one relies on this, as the bad
    // signal must still be in the mailbox for its sender to be what rules it out.
    EXPECT_TRUE(deletions().empty());
}

}  // namespace
}  // namespace kestrion::gui::testing
