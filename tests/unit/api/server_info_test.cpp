/*
 * Checks the client's protocol version, 1, against the range a server advertises. The table covers
 * ranges that contain it, ranges that miss it on either side, and ranges that are upside down.
 */
#include <gtest/gtest.h>

#include "api/server_info.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::api {
namespace {

TEST(EnsureCompatible, RangeTable) {
    struct Case {
        std::uint16_t minimum;
        std::uint16_t maximum;
        const char* error;   // nullptr: compatible
    };
    // Both ends of the range are inclusive. For {1, 0} the message is the one about an invalid
    // range, so an inverted range is recognised before the client's version is compared with it.
    const Case cases[] = {
        {1, 1, nullptr},
        {0, 1, nullptr},
        {0, 5, nullptr},
        {1, 65535, nullptr},
        {0, 0, "incompatible protocol: client uses 1, server supports 0 through 0"},
        {2, 3, "incompatible protocol: client uses 1, server supports 2 through 3"},
        {3, 2, "server advertised an invalid protocol range"},
        {1, 0, "server advertised an invalid protocol range"},
    };
    for (const auto& c : cases) {
        protocol::ServerInfo info;
        info.minimum_protocol_version = c.minimum;
        info.protocol_version = c.maximum;
        SCOPED_TRACE(::testing::Message() << c.minimum << " through " << c.maximum);
        if (!c.error) {
            EXPECT_NO_THROW(ensure_compatible(info));
        } else {
            try {
                ensure_compatible(info);
                // Reports the missing exception without throwing, so the remaining rows still run.
                ADD_FAILURE() << "accepted";
            } catch (const Error& error) {
                EXPECT_STREQ(error.what(), c.error);
            }
        }
    }
}

}  // namespace
}  // namespace kestrion::api
