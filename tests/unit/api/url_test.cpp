#include <gtest/gtest.h>

#include "api/url.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {
namespace {

TEST(JoinUrl, RemovesEveryTrailingSlashOfTheBaseAndKeepsThePath) {
    struct Case {
        const char* base;
        const char* path;
        const char* url;
    };
    const Case cases[] = {
        {"https://chat.example", "/api/v1/servers", "https://chat.example/api/v1/servers"},
        {"https://chat.example/", "/api/v1/servers", "https://chat.example/api/v1/servers"},
        {"https://chat.example//", "/api/v1/servers", "https://chat.example/api/v1/servers"},
        {"https://chat.example/prefix/", "/api/v1/servers?wait=25", "https://chat.example/prefix/api/v1/servers?wait=25"},
        {"http://127.0.0.1:8080", "/api/v1/info", "http://127.0.0.1:8080/api/v1/info"},
    };
    for (const auto& c : cases) EXPECT_EQ(join_url(c.base, c.path), c.url) << c.base;
}

TEST(ParseUrl, AcceptedForms) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        std::uint16_t port;
        const char* target;
        const char* authority;
        bool host_is_ip;
    };
    const Case cases[] = {
        {"https://chat.example", "https", "chat.example", 443, "/", "chat.example", false},
        {"http://chat.example/api/v1/info", "http", "chat.example", 80, "/api/v1/info", "chat.example", false},
        {"HTTPS://Chat.Example:8443/a?b=c", "https", "chat.example", 8443, "/a?b=c", "chat.example:8443", false},
        {"http://chat.example:80/x", "http", "chat.example", 80, "/x", "chat.example", false},
        {"http://127.0.0.1:5000/api", "http", "127.0.0.1", 5000, "/api", "127.0.0.1:5000", true},
        {"wss://[::1]:9000/api/v1/dms/events", "wss", "::1", 9000, "/api/v1/dms/events", "[::1]:9000", true},
        {"ws://host?only=query", "ws", "host", 80, "/?only=query", "host", false},
        {"https://h/a%20b/~x_y-z.(1)!$&'*+,;=:@", "https", "h", 443, "/a%20b/~x_y-z.(1)!$&'*+,;=:@", "h", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Url url = parse_url(c.text);
        EXPECT_EQ(url.scheme, c.scheme);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.target, c.target);
        EXPECT_EQ(url.authority(), c.authority);
        EXPECT_EQ(url.host_is_ip, c.host_is_ip);
    }
}

TEST(ParseUrl, RefusesWhatCouldChangeTheRequest) {
    struct Case {
        std::string text;
        const char* reason;
        const char* shown = nullptr;   // the URL as the message shows it, when it differs
    };
    const Case cases[] = {
        {"chat.example/api", "missing scheme"},
        {"ftp://chat.example/", "unsupported scheme \"ftp\""},
        {"https:///api", "empty host"},
        {"https://user:secret@chat.example/", "user information is not supported"},
        {"https://chat.example:/", "empty port"},
        {"https://chat.example:0/", "invalid port"},
        {"https://chat.example:65536/", "invalid port"},
        {"https://chat.example:+1/", "invalid port"},
        {"https://chat.example:12ab/", "invalid port"},
        {"https://[::1/", "unterminated IPv6 address"},
        {"https://[nope]/", "invalid IPv6 address"},
        {"https://[::1]x/", "unexpected text after the IPv6 address"},
        {"https://chat example/", "invalid host name"},
        {"https://chat.example/a b", "character ' ' is not allowed in a path"},
        {"https://chat.example/a\r\nHost: evil", "control byte 0x0d in path",
         "https://chat.example/a\\x0d\\x0aHost: evil"},
        {std::string("https://chat.example/a\0b", 24), "control byte 0x00 in path", "https://chat.example/a\\x00b"},
        {"https://chat.example/\xC3\xA9", "path contains a character outside ASCII"},
        {"https://chat.example/a#frag", "fragments are not supported"},
        {"https://chat.example/%zz", "malformed percent escape"},
        {"https://chat.example/%4", "malformed percent escape"},
        {"https://chat.example/a\"b", "character '\"' is not allowed in a path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse_url(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "invalid URL " + (c.shown ? std::string(c.shown) : c.text) + ": " + c.reason);
        }
    }
}

}  // namespace
}  // namespace kestrion::api
