// Where a download goes after a redirect.
#include <gtest/gtest.h>

#include "api/redirect.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {
namespace {

// One row of the table: from is the URL that answered, location is the value it redirected to, and
// target is the absolute URL that redirect_target must return.
struct RedirectCase {
    const char* from;
    const char* location;
    const char* target;
};

TEST(RedirectTarget, ResolvesTheLocationAgainstTheUrlThatAnswered) {
    // A relative location replaces only what it names. "z" against /x/y?old drops the last segment
    // and the query and gives /x/z, "?new" keeps the path, and an empty location returns the URL
    // with its old query. A fragment is cut off, so "/z#part" becomes /z.
    const std::vector<RedirectCase> cases = {
        {"https://a.example/x/y", "https://b.example/z?q=1", "https://b.example/z?q=1"},
        {"https://a.example/x/y", "HTTPS://b.example/z", "HTTPS://b.example/z"},
        {"https://a.example/x/y", "//b.example:8443/z", "https://b.example:8443/z"},
        {"https://a.example:8443/x/y", "/z", "https://a.example:8443/z"},
        {"https://a.example/x/y?old", "z", "https://a.example/x/z"},
        {"https://a.example/x/", "z/w", "https://a.example/x/z/w"},
        {"https://a.example", "z", "https://a.example/z"},
        {"https://a.example/x/y?old", "?new", "https://a.example/x/y?new"},
        {"https://a.example/x/y?old", "", "https://a.example/x/y?old"},
        {"https://a.example/x", "/z#part", "https://a.example/z"},
        {"https://[::1]:9/x", "/z", "https://[::1]:9/z"},
        {"http://a.example/x", "https://b.example/z", "https://b.example/z"},
        {"http://a.example/x", "http://b.example/z", "http://b.example/z"},
    };
    for (const auto& [from, location, target] : cases) {
        EXPECT_EQ(redirect_target(from, location), target) << from << " -> " << location;
    }
}

TEST(RedirectTarget, RefusesALeadFromHttpsToPlainHttp) {
    // The upper-case row shows that the scheme is compared without regard to case. Plain http to
    // plain http is accepted in the table above, so the refusal depends on where the redirect
    // started.
    for (const char* location : {"http://a.example/x", "HTTP://a.example/x"}) {
        EXPECT_THROW(redirect_target("https://a.example/x", location), Error) << location;
    }
}

TEST(RedirectTarget, RefusesALocationOutsideTheUrlGrammar) {
    for (const char* location : {"https://a.example/a b", "https://user@a.example/", "ftp://a.example/x"}) {
        EXPECT_THROW(redirect_target("https://a.example/x", location), Error) << location;
    }
}

}  // namespace
}  // namespace kestrion::api
