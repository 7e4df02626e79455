// Walks every request of the server's interface against the test server, in an order that gives each
// one real state to act on, and checks for every row what went on the wire: method, raw target, every
// header name in order, the content-type rule, and that the server verified the signature.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "api/endpoint_paths.hpp"
#include "api/message_endpoints.hpp"
#include "api/public_key.hpp"
#include "api/remote_access_endpoints.hpp"
#include "api/server_endpoints.hpp"
#include "api/server_info.hpp"
#include "api/upload.hpp"
#include "api/voice_endpoints.hpp"
#include "api/websocket_client.hpp"
#include "api_fixture.hpp"
#include "protocol/core/base64.hpp"
#include "support/temp_home.hpp"

namespace kestrion::api {
namespace {

using testing::logged_headers;
using testing::run_async;
using testing::signing_header_names;

// The kind of body a row sends, which decides its content headers: json adds content-type, file
// adds content-type and the file name header, none adds neither.
enum class Body { none, json, file };

// Builds the full list in wire order, and the caller compares it as a vector, so a missing, extra
// or reordered header fails the row. A bodiless POST expects 7 names (host, five signing headers,
// content-length), a file upload 9, and a plain GET 6.
std::vector<std::string> expected_header_names(const std::string& method, Body body) {
    std::vector<std::string> names{"host"};
    for (const auto& name : signing_header_names()) names.push_back(name);
    if (body == Body::json) names.push_back("content-type");
    if (body == Body::file) {
        names.push_back("content-type");
        names.push_back("x-kestrion-filename");
    }
    // The HTTP layer's own: a length for every body, and an explicit zero for a bodiless POST.
    if (body != Body::none || method == "POST") names.push_back("content-length");
    return names;
}

// Keeps repeated names, so a header sent twice shows up as a difference from the expected list.
std::vector<std::string> header_names(const nlohmann::json& entry) {
    std::vector<std::string> names;
    for (const auto& [name, value] : logged_headers(entry)) names.push_back(name);
    return names;
}

// Every row of the catalogue, as method and path template.
const std::set<std::pair<std::string, std::string>> catalogue = {
    {"GET", "/api/v1/info"},
    {"GET", "/api/v1/servers"},
    {"POST", "/api/v1/servers"},
    {"POST", "/api/v1/servers/join"},
    {"PATCH", "/api/v1/servers/{}"},
    {"DELETE", "/api/v1/servers/{}"},
    {"PATCH", "/api/v1/servers/{}/profile"},
    {"POST", "/api/v1/servers/{}/presence"},
    {"GET", "/api/v1/servers/{}/channels"},
    {"POST", "/api/v1/servers/{}/channels"},
    {"DELETE", "/api/v1/channels/{}"},
    {"GET", "/api/v1/servers/{}/invites"},
    {"POST", "/api/v1/servers/{}/invites"},
    {"DELETE", "/api/v1/servers/{}/invites/{}"},
    {"GET", "/api/v1/servers/{}/members"},
    {"PATCH", "/api/v1/servers/{}/members/{}"},
    {"DELETE", "/api/v1/servers/{}/members/{}"},
    {"POST", "/api/v1/servers/{}/bans/{}"},
    {"DELETE", "/api/v1/servers/{}/bans/{}"},
    {"GET", "/api/v1/channels/{}/messages"},
    {"POST", "/api/v1/channels/{}/messages"},
    {"POST", "/api/v1/channels/{}/read"},
    {"POST", "/api/v1/channels/{}/media"},
    {"GET", "/api/v1/media/{}"},
    {"GET", "/api/v1/channels/{}/voice"},
    {"POST", "/api/v1/channels/{}/voice"},
    {"PATCH", "/api/v1/channels/{}/voice"},
    {"DELETE", "/api/v1/channels/{}/voice"},
    {"GET", "/api/v1/channels/{}/screen"},
    {"POST", "/api/v1/channels/{}/screen"},
    {"DELETE", "/api/v1/channels/{}/screen"},
    {"GET", "/api/v1/dms"},
    {"POST", "/api/v1/dms"},
    {"GET", "/api/v1/dms/{}/messages"},
    {"POST", "/api/v1/dms/{}/messages"},
    {"POST", "/api/v1/dms/{}/read"},
    {"POST", "/api/v1/dms/{}/media"},
    {"GET", "/api/v1/dm-media/{}"},
    {"GET", "/api/v1/servers/{}/remote-access"},
    {"POST", "/api/v1/servers/{}/remote-access"},
    {"DELETE", "/api/v1/servers/{}/remote-access"},
    {"GET", "/api/v1/remote-access/{}"},
    {"PATCH", "/api/v1/remote-access/{}"},
    {"DELETE", "/api/v1/remote-access/{}"},
    {"PATCH", "/api/v1/remote-access/{}/permissions"},
    {"GET", "/api/v1/servers/{}/signals"},
    {"POST", "/api/v1/servers/{}/signals"},
    {"DELETE", "/api/v1/signals/{}"},
};

// Kept apart from the catalogue above because an upgrade is logged as a GET with status 101; the
// end of the walk sorts entries by that status.
const std::set<std::string> websocket_catalogue = {
    "/api/v1/servers/events",
    "/api/v1/dms/events",
    "/api/v1/channels/{}/voice/relay",
    "/api/v1/channels/{}/screen/relay",
};

// Identifiers, keys and invite ids of a logged path replaced by "{}".
std::string path_template(std::string path, const std::vector<std::string>& free_texts) {
    // Invite ids are replaced by their literal text, as neither pattern below is written for them.
    // Searching with the leading slash ties the match to the start of a path segment, and at + 1
    // leaves that slash in place.
    for (const auto& text : free_texts) {
        const auto at = path.find("/" + text);
        if (at != std::string::npos) path.replace(at + 1, text.size(), "{}");
    }
    static const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    // A 32-byte key in unpadded URL-safe base64 has 43 characters. The pattern also needs a slash
    // before it and a slash or the end after it, so a longer segment does not match; $1 puts the
    // closing slash back. For example, /servers/<uuid>/members/<key> becomes
    // /servers/{}/members/{}.
    static const std::regex key("/[A-Za-z0-9_-]{43}(/|$)");
    path = std::regex_replace(path, uuid, "{}");
    return std::regex_replace(path, key, "/{}$1");
}

// Holds one server and two identities for the whole walk. A step sends a single request through
// call and then checks it with expect_row or expect_upgrade, which compare the newest log entry
// with what the step should have sent.
class CatalogueWalk : public ::testing::Test {
protected:
    // Long polls answer at once, so the walk takes no longer than its requests.
    kestrion::testing::TestServer server{{"--max-wait", "0"}};
    HttpClient client;
    SigningKey owner = SigningKey::generate();
    SigningKey peer = SigningKey::generate();
    kestrion::testing::TempDirectory files{"kestrion-upload-"};
    // The number of log entries already checked, and so the index of the next one. The expect
    // functions want exactly one entry beyond it, so a second request must not be sent before the
    // first has been checked.
    std::size_t checked = 0;

    std::string base() const { return server.base_url() + "/"; }

    // Blocks until the coroutine has finished on an io_context of its own. An exception from the
    // request comes out here and ends the test.
    template <typename T>
    T call(boost::asio::awaitable<T> task) {
        return run_async(std::move(task));
    }

    // The one request logged since the last check: what it carried and that its signature held.
    void expect_row(const std::string& method, const std::string& target, Body body,
                    const char* content_type = "application/json") {
        const auto all = server.requests();
        // A failed ASSERT returns from this helper but not from the test. If an extra request was
        // logged, the log stays ahead of the counter and the rows that follow fail too.
        ASSERT_EQ(all.size(), checked + 1) << method << " " << target;
        // The counter moves only after the size has been asserted, which also keeps the index in
        // range.
        const auto& entry = all[checked++];
        SCOPED_TRACE(method + " " + target);
        EXPECT_EQ(entry["method"], method);
        EXPECT_EQ(entry["target"], target);
        EXPECT_EQ(header_names(entry), expected_header_names(method, body));
        EXPECT_EQ(entry["signature"], "ok");
        // Comparing optionals tells an absent header from an empty one: a bodiless request must
        // not carry content-type at all.
        EXPECT_EQ(testing::logged_header(entry, "content-type"),
                  body == Body::none ? std::nullopt : std::optional<std::string>(content_type));
        // Only the empty case is checked here. What a JSON body contains is left to the individual
        // steps.
        if (body == Body::none) {
            EXPECT_EQ(entry["body_base64"], "");
        }
        // The row has to succeed, not just be well formed, because later steps build on the state
        // it leaves on the server.
        EXPECT_LT(entry["status"].get<int>(), 300) << entry["status"];
    }

    // The counterpart of expect_row for WebSocket handshakes. The signing headers come after the
    // handshake headers here, whereas an ordinary request has them directly after host, so the
    // order is spelled out separately.
    void expect_upgrade(const std::string& target) {
        const auto all = server.requests();
        ASSERT_EQ(all.size(), checked + 1) << target;
        const auto& entry = all[checked++];
        SCOPED_TRACE(target);
        EXPECT_EQ(entry["method"], "GET");
        EXPECT_EQ(entry["target"], target);
        std::vector<std::string> names{"host", "upgrade", "connection", "sec-websocket-key", "sec-websocket-version"};
        for (const auto& name : signing_header_names()) names.push_back(name);
        EXPECT_EQ(header_names(entry), names);
        EXPECT_EQ(entry["signature"], "ok");
        // 101 is Switching Protocols, the answer that accepts an upgrade; the below-300 rule of
        // expect_row would be too loose for it.
        EXPECT_EQ(entry["status"], 101);
    }

    // Opens a signed WebSocket and closes it again once the server has answered the upgrade.
    void open_websocket(const SigningKey& key, const std::string& path) {
        // The coroutine uses the lambda's captures by reference. That holds because the lambda
        // lives until the end of this full expression and call does not return before the
        // coroutine has finished; spawning it without waiting would leave the references dangling.
        call([&]() -> boost::asio::awaitable<void> {
            auto connection = co_await WebSocketConnection::connect(client, signed_websocket_request(key, base(), path));
            co_await connection.close();
        }());
        // The check comes after the close, and the whole connection must have added just one entry
        // to the log, the upgrade itself.
        expect_upgrade(path);
    }

    std::filesystem::path file(const char* name, std::string_view content) {
        const auto path = files.path() / name;
        // The temporary stream is destroyed at the end of this statement, so the content is
        // flushed and the file closed before an upload reads it. Binary mode keeps the bytes as
        // given.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

// The steps share state and cannot be reordered freely: ids returned by one request form the
// targets of later ones, and each deletion comes after the steps that still use what it removes.
TEST_F(CatalogueWalk, EveryRow) {
    const std::string peer_key = peer.public_key_text();
    const std::string owner_key = owner.public_key_text();

    // The metadata query is the one request without a signature.
    const auto info = call(server_info(client, base()));
    EXPECT_EQ(info.protocol_version, 1);
    {
        // Checked by hand because expect_row insists on the signing headers and a verified
        // signature. The counter still has to advance, or the next row would find two new entries.
        const auto entry = server.requests().at(checked++);
        EXPECT_EQ(entry["method"], "GET");
        EXPECT_EQ(entry["target"], "/api/v1/info");
        EXPECT_EQ(header_names(entry), std::vector<std::string>{"host"});
        EXPECT_EQ(entry["signature"], "unsigned");
    }

    // Servers, channels, invites and members.
    const auto created = call(create_server(client, owner, base(), {"Guild", "Owner"}));
    expect_row("POST", "/api/v1/servers", Body::json);
    const std::string s = created.id.to_string();
    EXPECT_EQ(call(list_servers(client, owner, base())).size(), 1u);
    expect_row("GET", "/api/v1/servers", Body::none);
    // The join uses the code taken from the invite URL that came with the new server. From here on
    // the peer is a member, which the later steps made with its key rely on.
    EXPECT_EQ(call(join_server(client, peer, base(), {invite_code(created.invite_url), "Peer"})).server_id, created.id);
    expect_row("POST", "/api/v1/servers/join", Body::json);
    call(rename_server(client, owner, base(), created.id, {"Renamed"}));
    expect_row("PATCH", "/api/v1/servers/" + s, Body::json);
    call(update_profile(client, peer, base(), created.id, {"Peer Two"}));
    expect_row("PATCH", "/api/v1/servers/" + s + "/profile", Body::json);
    EXPECT_EQ(call(report_presence(client, owner, base(), created.id)).server_id, created.id);
    expect_row("POST", "/api/v1/servers/" + s + "/presence", Body::none);
    const auto text_channel = call(create_channel(client, owner, base(), created.id, {"chat", protocol::ChannelKind::text}));
    expect_row("POST", "/api/v1/servers/" + s + "/channels", Body::json);
    // This variant takes a ready JSON body instead of the typed request used for the text channel,
    // so both ways of creating a channel are exercised on the same row.
    const auto voice_channel =
        call(create_channel_with_body(client, owner, base(), created.id, nlohmann::json{{"kind", "voice"}, {"name", "talk"}}));
    expect_row("POST", "/api/v1/servers/" + s + "/channels", Body::json);
    // The logged body must match byte for byte: compact, with kind before name. nlohmann::json
    // sorts object keys by default, which gives the same order.
    EXPECT_EQ(base64_decode(server.requests().back()["body_base64"].get<std::string>()),
              Bytes(as_bytes(R"({"kind":"voice","name":"talk"})").begin(), as_bytes(R"({"kind":"voice","name":"talk"})").end()));
    EXPECT_EQ(voice_channel.kind, "voice");
    // The walk has created two channels, so a count of three means that the new server already had
    // one.
    EXPECT_EQ(call(list_channels(client, owner, base(), created.id)).size(), 3u);
    expect_row("GET", "/api/v1/servers/" + s + "/channels", Body::none);
    call(create_invite(client, owner, base(), created.id, {std::uint16_t{2}}));
    expect_row("POST", "/api/v1/servers/" + s + "/invites", Body::json);
    const auto invites = call(list_invites(client, owner, base(), created.id));
    expect_row("GET", "/api/v1/servers/" + s + "/invites", Body::none);
    // One invite came with the server and one was created above. The assertion ends the test on
    // any other count, which protects the back() calls here and in the final comparison from an
    // empty list.
    ASSERT_EQ(invites.size(), 2u);
    call(revoke_invite(client, owner, base(), created.id, invites.back().id));
    expect_row("DELETE", "/api/v1/servers/" + s + "/invites/" + invites.back().id, Body::none);
    EXPECT_EQ(call(list_members(client, owner, base(), created.id)).size(), 2u);
    expect_row("GET", "/api/v1/servers/" + s + "/members", Body::none);
    // The peer is raised to admin and then set back to member, so the rest of the walk runs with
    // it in an ordinary role.
    call(set_member_role(client, owner, base(), created.id, peer_key, {"admin"}));
    expect_row("PATCH", "/api/v1/servers/" + s + "/members/" + peer_key, Body::json);
    call(set_member_role(client, owner, base(), created.id, peer_key, {"member"}));
    expect_row("PATCH", "/api/v1/servers/" + s + "/members/" + peer_key, Body::json);

    // Channel messages in every query form, read marks and attachments.
    const std::string c = text_channel.id.to_string();
    const std::string messages = "/api/v1/channels/" + c + "/messages";
    // Two messages are needed because their ids serve as cursors below: the second for paging
    // before it, the first for polling after it.
    const auto first = call(send_message(client, owner, base(), text_channel.id, {"hello", std::nullopt}));
    expect_row("POST", messages, Body::json);
    const auto second = call(send_message(client, peer, base(), text_channel.id, {"again", std::nullopt}));
    expect_row("POST", messages, Body::json);
    // Pairs each query form with the exact text it must produce, which pins both the defaults and
    // the parameter order: limit, then before or after, then wait. The long polls send wait=25
    // even though this server is started with a maximum wait of 0.
    const std::vector<std::pair<MessageQuery, std::string>> forms = {
        {MessageQuery(message_query::Page{50, std::nullopt}), "?limit=50"},
        {MessageQuery(message_query::Page{255, second.id}), "?limit=255&before=" + second.id.to_string()},
        {MessageQuery(message_query::Newest{}), "?limit=1"},
        {MessageQuery(message_query::LongPollAfter{first.id}), "?limit=100&after=" + first.id.to_string() + "&wait=25"},
        {MessageQuery(message_query::LongPollFromNow{}), "?limit=100&wait=25"},
    };
    for (const auto& [query, text] : forms) {
        call(channel_messages(client, owner, base(), text_channel.id, query));
        // The target is compared with its query string. In the final comparison, which uses the
        // logged path, these five forms count as one row.
        expect_row("GET", messages + text, Body::none);
    }
    call(mark_channel_read(client, peer, base(), text_channel.id));
    expect_row("POST", "/api/v1/channels/" + c + "/read", Body::none);
    // The content is not a real JPEG, so the expected type has to come from the file name, and the
    // upper-case extension shows that case is ignored.
    const auto uploaded = call(upload_media(client, owner, base(), text_channel.id, file("photo.JPG", "jpeg bytes")));
    expect_row("POST", "/api/v1/channels/" + c + "/media", Body::file, "image/jpeg");
    // The peer downloads what the owner uploaded, and the bytes must come back unchanged.
    const Bytes media_bytes = call(fetch_media(client, peer, base(), uploaded.attachment.id));
    expect_row("GET", "/api/v1/media/" + uploaded.attachment.id.to_string(), Body::none);
    EXPECT_EQ(std::string(media_bytes.begin(), media_bytes.end()), "jpeg bytes");

    // Voice, screen sharing, and the four WebSocket connections.
    const std::string v = voice_channel.id.to_string();
    call(join_voice(client, owner, base(), voice_channel.id));
    expect_row("POST", "/api/v1/channels/" + v + "/voice", Body::none);
    // Only the owner has joined, hence one participant.
    EXPECT_EQ(call(voice_participants(client, owner, base(), voice_channel.id)).size(), 1u);
    expect_row("GET", "/api/v1/channels/" + v + "/voice", Body::none);
    call(update_voice_state(client, owner, base(), voice_channel.id, {true, false}));
    expect_row("PATCH", "/api/v1/channels/" + v + "/voice", Body::json);
    call(start_screen_share(client, owner, base(), voice_channel.id, {{1280, 720, 30, 2500, false}}));
    expect_row("POST", "/api/v1/channels/" + v + "/screen", Body::json);
    // Read with the peer's key, so the answer has to name the owner as broadcaster and not the
    // member who asks.
    EXPECT_EQ(call(screen_share(client, peer, base(), voice_channel.id)).broadcaster_key, owner_key);
    expect_row("GET", "/api/v1/channels/" + v + "/screen", Body::none);
    // All four sockets are opened while the owner is in the voice channel and sharing its screen,
    // before the two DELETE rows below end both.
    open_websocket(owner, std::string(paths::server_events));
    open_websocket(owner, std::string(paths::dm_events));
    open_websocket(owner, paths::voice_relay(voice_channel.id));
    open_websocket(owner, paths::screen_relay(voice_channel.id));
    call(stop_screen_share(client, owner, base(), voice_channel.id));
    expect_row("DELETE", "/api/v1/channels/" + v + "/screen", Body::none);
    call(leave_voice(client, owner, base(), voice_channel.id));
    expect_row("DELETE", "/api/v1/channels/" + v + "/voice", Body::none);

    // Direct messages.
    const auto conversation = call(start_dm(client, owner, base(), {peer_key}));
    expect_row("POST", "/api/v1/dms", Body::json);
    const std::string d = conversation.id.to_string();
    // Listed by the peer, which shows that a conversation started by the owner also appears on the
    // other side.
    EXPECT_EQ(call(list_dms(client, peer, base())).size(), 1u);
    expect_row("GET", "/api/v1/dms", Body::none);
    call(send_dm(client, owner, base(), conversation.id, {"psst", std::nullopt}));
    expect_row("POST", "/api/v1/dms/" + d + "/messages", Body::json);
    EXPECT_EQ(call(dm_messages(client, peer, base(), conversation.id, message_query::Page{10, std::nullopt})).size(), 1u);
    expect_row("GET", "/api/v1/dms/" + d + "/messages?limit=10", Body::none);
    call(mark_dm_read(client, peer, base(), conversation.id));
    expect_row("POST", "/api/v1/dms/" + d + "/read", Body::none);
    // The mixed-case extension .Md must be recognised as well, and Markdown is sent as text/plain.
    const auto dm_upload = call(upload_dm_media(client, owner, base(), conversation.id, file("notes.Md", "# notes")));
    expect_row("POST", "/api/v1/dms/" + d + "/media", Body::file, "text/plain");
    call(fetch_dm_media(client, peer, base(), dm_upload.attachment.id));
    expect_row("GET", "/api/v1/dm-media/" + dm_upload.attachment.id.to_string(), Body::none);

    // Remote access: asked by the owner, answered by the peer.
    const std::string remote = "/api/v1/servers/" + s + "/remote-access";
    const auto asked = call(request_remote_access(client, owner, base(), created.id, {peer_key, {true, true, false}}));
    expect_row("POST", remote, Body::json);
    const std::string r = asked.id.to_string();
    // Both listings are made with the peer's key, since the request is addressed to it. The plain
    // and long-poll forms differ on the wire only in the query string.
    EXPECT_EQ(call(remote_access_requests(client, peer, base(), created.id, Listing::plain)).size(), 1u);
    expect_row("GET", remote, Body::none);
    call(remote_access_requests(client, peer, base(), created.id, Listing::long_poll));
    expect_row("GET", remote + "?wait=25", Body::none);
    EXPECT_EQ(call(remote_access_request(client, owner, base(), asked.id)).status, "pending");
    expect_row("GET", "/api/v1/remote-access/" + r, Body::none);
    // The peer accepts with fewer permissions than were asked for, and the update that follows
    // widens them again, so that row makes a real change.
    EXPECT_EQ(call(respond_remote_access(client, peer, base(), asked.id, {true, {true, false, false}})).status, "accepted");
    expect_row("PATCH", "/api/v1/remote-access/" + r, Body::json);
    call(update_remote_access_permissions(client, peer, base(), asked.id, {{true, true, false}}));
    expect_row("PATCH", "/api/v1/remote-access/" + r + "/permissions", Body::json);
    call(end_remote_access(client, owner, base(), asked.id));
    expect_row("DELETE", "/api/v1/remote-access/" + r, Body::none);
    // The walk's one request has already been ended, so this row must succeed even with none of
    // the walk's requests left to stop.
    call(stop_all_remote_access(client, peer, base(), created.id));
    expect_row("DELETE", remote, Body::none);

    // The signal mailbox.
    const std::string signals = "/api/v1/servers/" + s + "/signals";
    const auto sent = call(send_signal(client, owner, base(), created.id,
                                       {peer_key, protocol::SignalKind::ice_candidate, "enc-v1:AAAA"}));
    expect_row("POST", signals, Body::json);
    EXPECT_EQ(call(list_signals(client, peer, base(), created.id, Listing::plain)).size(), 1u);
    expect_row("GET", signals, Body::none);
    // Still one signal after the plain listing, so reading the mailbox does not empty it. The
    // acknowledgement below is what the walk uses to remove the signal.
    EXPECT_EQ(call(list_signals(client, peer, base(), created.id, Listing::long_poll)).size(), 1u);
    expect_row("GET", signals + "?wait=25", Body::none);
    call(ack_signal(client, peer, base(), sent.id));
    expect_row("DELETE", "/api/v1/signals/" + sent.id.to_string(), Body::none);

    // Bans and kicks, then the channel and the server go.
    call(ban_member(client, owner, base(), created.id, peer_key));
    expect_row("POST", "/api/v1/servers/" + s + "/bans/" + peer_key, Body::none);
    // The ban is lifted first so that the peer can join again; the kick row then has a member to
    // remove.
    call(unban_member(client, owner, base(), created.id, peer_key));
    expect_row("DELETE", "/api/v1/servers/" + s + "/bans/" + peer_key, Body::none);
    // Passes the invite code directly, where the first join extracted it from the URL.
    call(join_server(client, peer, base(), {created.invite, "Peer"}));
    expect_row("POST", "/api/v1/servers/join", Body::json);
    call(kick_member(client, owner, base(), created.id, peer_key));
    expect_row("DELETE", "/api/v1/servers/" + s + "/members/" + peer_key, Body::none);
    call(delete_channel(client, owner, base(), text_channel.id));
    expect_row("DELETE", "/api/v1/channels/" + c, Body::none);
    // The server goes last because the targets of so many earlier rows contain its id.
    call(remove_server(client, owner, base(), created.id));
    expect_row("DELETE", "/api/v1/servers/" + s, Body::none);

    // Every row was walked, and nothing outside the catalogue was sent.
    std::set<std::pair<std::string, std::string>> rest;
    std::set<std::string> sockets;
    // Goes through the whole log again, independently of the checks made per row. The sets merge
    // repeats, so two role changes or several message queries leave a single entry.
    for (const auto& entry : server.requests()) {
        const std::string shape = path_template(entry["path"].get<std::string>(), {invites.back().id});
        // Sorting by status matters because upgrades are GETs too and would otherwise turn up as
        // rows the catalogue does not list.
        if (entry["status"] == 101) {
            sockets.insert(shape);
        } else {
            rest.emplace(entry["method"].get<std::string>(), shape);
        }
    }
    // Equality works in both directions: a catalogue row that was never sent fails, and so does a
    // request that the catalogue lacks. A new endpoint therefore needs both a row above and a step
    // in this walk.
    EXPECT_EQ(rest, catalogue);
    EXPECT_EQ(sockets, websocket_catalogue);
}

}  // namespace
}  // namespace kestrion::api
