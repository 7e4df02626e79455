// The pure rules of the live-data threads: what each event-stream frame becomes, the pause before a
// long poll after failures, and the direct-address list as it is shared and read.
#include <climits>

#include <gtest/gtest.h>

#include "direct/socket_address.hpp"
#include "gui/desktop/channel_long_poll.hpp"
#include "gui/desktop/direct_candidates.hpp"
#include "gui/desktop/event_watchers.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::gui {
namespace {

// Feeds hand-written input to the pure functions behind live data and compares what comes back:
// event-stream frames, counts of failed long polls, gathered address candidates, and the JSON
// forms of the direct-address list. No socket, thread or clock takes part, so the tests share no
// changing state and can run in any order. The two JSON texts here serve the frame table, where
// each is the good input for its own stream.
constexpr const char* dm_text =
    R"({"id":"11111111-1111-4111-8111-111111111111","conversation_id":"22222222-2222-4222-8222-222222222222",)"
    R"("sender_key":"k","content":"hi","created_at":5,"attachment":null})";
constexpr const char* servers_text =
    R"([{"id":"33333333-3333-4333-8333-333333333333","name":"Lab","role":"owner","display_name":"Me"}])";

// The range constructor fills the frame with the text's bytes as they are, so an empty string
// gives a frame with no data.
kestrion::api::WebSocketMessage frame(std::string_view text, bool binary = false) {
    return {binary, Bytes(text.begin(), text.end())};
}

TEST(LiveRules, FrameTable) {
    struct Case {
        EventStream stream;
        kestrion::api::WebSocketMessage frame;
        std::optional<std::size_t> variant;   // ResultData index, or skipped
    };
    // The expected indices are taken from real values, so reordering the alternatives of
    // ResultData leaves the table valid. Only the kind of result is compared: a message of the
    // right kind with wrong fields would still pass here.
    const std::size_t dm = ResultData(ResultData::DmMessage{}).index();
    const std::size_t live_servers = ResultData(ResultData::LiveServers{}).index();
    const Case cases[] = {
        {EventStream::direct_messages, frame(dm_text), dm},
        {EventStream::direct_messages, frame(dm_text, true), std::nullopt},            // binary: ignored
        {EventStream::direct_messages, frame(std::string("[") + dm_text + "]"), std::nullopt},  // not one message
        {EventStream::direct_messages, frame(R"({"type":"typing"})"), std::nullopt},    // another event
        {EventStream::direct_messages, frame("not json"), std::nullopt},
        {EventStream::direct_messages, frame(""), std::nullopt},
        {EventStream::servers, frame(servers_text), live_servers},
        {EventStream::servers, frame("[]"), live_servers},                              // no servers left
        {EventStream::servers, frame(R"({"id":"33333333-3333-4333-8333-333333333333"})"), std::nullopt},
        {EventStream::servers, frame(dm_text), std::nullopt},
        {EventStream::servers, frame(servers_text, true), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = live_result_of(c.stream, c.frame);
        EXPECT_EQ(result ? std::optional(result->index()) : std::nullopt, c.variant)
            << std::string(c.frame.data.begin(), c.frame.data.end());
    }
    EXPECT_EQ(event_stream_path(EventStream::direct_messages), "/api/v1/dms/events");
    EXPECT_EQ(event_stream_path(EventStream::servers), "/api/v1/servers/events");
}

TEST(LiveRules, LongPollPauseGrowsFromOneToTenSeconds) {
    using std::chrono::milliseconds;
    // The pause doubles from one second: four failures give 1000 * 2 * 2 * 2 = 8000 ms, and a
    // fifth would give 16000 but is held at 10000. UINT_MAX checks that a huge count still gives
    // the cap instead of overflowing.
    const std::pair<unsigned, milliseconds> cases[] = {
        {0, milliseconds(0)},     {1, milliseconds(1000)},  {2, milliseconds(2000)},  {3, milliseconds(4000)},
        {4, milliseconds(8000)},  {5, milliseconds(10000)}, {6, milliseconds(10000)}, {UINT_MAX, milliseconds(10000)},
    };
    for (const auto& [failures, pause] : cases) EXPECT_EQ(long_poll_pause(failures), pause) << failures;
}

// The address must be one that parse_socket_address accepts, because its result is dereferenced
// without a check.
P2pCandidate candidate(std::string_view kind, std::string_view address) {
    return P2pCandidate{std::string(kind), "udp", *parse_socket_address(address)};
}

TEST(LiveRules, SharedAddressesDropUnspecifiedAndPutThePublicOneFirst) {
    struct Case {
        std::vector<P2pCandidate> gathered;
        std::vector<std::string> shared;
    };
    // The order of each expected list counts: in the second case the host address is gathered
    // first, yet the server_reflexive one leads. An unspecified address is dropped whatever its
    // port, and a list with nothing else in it comes out empty. A loopback address is kept.
    const Case cases[] = {
        {{candidate("host", "0.0.0.0:7000"), candidate("server_reflexive", "203.0.113.5:40000")}, {"203.0.113.5:40000"}},
        {{candidate("host", "192.168.1.20:7000"), candidate("server_reflexive", "203.0.113.5:7001")},
         {"203.0.113.5:7001", "192.168.1.20:7000"}},
        {{candidate("host", "127.0.0.1:5000")}, {"127.0.0.1:5000"}},   // STUN saw the local address itself
        {{candidate("host", "[::]:7000")}, {}},
        {{candidate("host", "[::]:7000"), candidate("server_reflexive", "[2001:db8::7]:9000")}, {"[2001:db8::7]:9000"}},
    };
    for (const auto& c : cases) EXPECT_EQ(shareable_addresses(c.gathered), c.shared);
}

TEST(LiveRules, DirectCandidatesTextForms) {
    const DirectCandidates written{*Uuid::parse("44444444-4444-4444-8444-444444444444"), {"203.0.113.5:7000", "10.0.0.2:7000"}};
    // Compared as text, so the order of the members and the lack of spaces are fixed too.
    EXPECT_EQ(json::to_compact_json(written),
              R"({"request_id":"44444444-4444-4444-8444-444444444444","addresses":["203.0.113.5:7000","10.0.0.2:7000"]})");

    // Reading takes more forms than writing gives: an array with the fields by position, or an
    // object with its members in any order and unknown ones ignored.
    const auto from_array =
        json::from_json_text<DirectCandidates>(R"(["44444444-4444-4444-8444-444444444444",["1.2.3.4:5"]])");
    EXPECT_EQ(from_array.addresses, std::vector<std::string>{"1.2.3.4:5"});
    const auto with_extra = json::from_json_text<DirectCandidates>(
        R"({"note":1,"addresses":[],"request_id":"44444444-4444-4444-8444-444444444444"})");
    EXPECT_TRUE(with_extra.addresses.empty());
    // A missing list is an error, unlike the empty one accepted just above. A repeated member is
    // one as well, even when both copies agree.
    EXPECT_THROW(json::from_json_text<DirectCandidates>(R"({"request_id":"44444444-4444-4444-8444-444444444444"})"),
                 Error);
    EXPECT_THROW(json::from_json_text<DirectCandidates>(
                     R"({"request_id":"44444444-4444-4444-8444-444444444444","addresses":[],"addresses":[]})"),
                 Error);
}

}  // namespace
}  // namespace kestrion::gui
