// The server's clock as its replies' Date headers tell it: the dates read as an independent writer
// (Python's email.utils) writes them, every other form refused, and the estimate moving on with the
// local steady clock from the newest reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/server_clock.hpp"
#include "python_oracle.hpp"

namespace kestrion::api {
namespace {

using namespace std::chrono_literals;

TEST(HttpDate, ReadsTheDatesAnIndependentWriterWrites) {
    // The epoch, the example of the HTTP standard, leap days in 2000 and 2024, the end of a year,
    // past 2038, and a time of every weekday around the tests' own.
    const std::vector<std::string> seconds = {"0",          "784111777",  "951782400",  "1709164800", "1704067199",
                                              "2147483648", "4102444799", "1750000000", "1750086400", "1750172800",
                                              "1750259200", "1750345600", "1750432000", "1750518400"};
    const auto dates = testing::ask_oracle("http-date", seconds);
    ASSERT_EQ(dates.size(), seconds.size());
    for (std::size_t n = 0; n < seconds.size(); ++n) {
        EXPECT_EQ(parse_http_date(dates[n]), std::stoll(seconds[n])) << dates[n];
    }
}

TEST(HttpDate, RefusesEveryOtherForm) {
    const char* refused[] = {
        "Sunday, 06-Nov-94 08:49:37 GMT",   // the obsolete RFC 850 form
        "Sun Nov  6 08:49:37 1994",         // asctime's
        "Mon, 06 Nov 1994 08:49:37 GMT",    // a weekday the date does not fall on
        "Wed, 31 Nov 1994 08:49:37 GMT",    // no such day
        "Sun, 06 Nov 1994 24:00:00 GMT",
        "Sun, 06 Nov 1994 08:60:00 GMT",
        "Sun, 06 Nov 1994 08:49:37 UTC",
        "Sun, 06 Nov 1994 08:49:37 +0000",
        "sun, 06 nov 1994 08:49:37 GMT",
        "Sun, 06 Nov 1994 08:49:37 GMT ",
        "Sun, 6 Nov 1994 08:49:37 GMT",
        "Sun, 06 Nov 19x4 08:49:37 GMT",
        "Sun, 06 Nov 1994 08:49:-7 GMT",
        "",
    };
    for (const char* text : refused) EXPECT_FALSE(parse_http_date(text)) << text;
}

TEST(ServerClock, GoesOnFromTheNewestReplyWithTheLocalClock) {
    ServerClock clock;
    const auto at = std::chrono::steady_clock::time_point(100s);
    EXPECT_FALSE(clock.at(at)) << "no reply yet";
    clock.saw_date("Sun, 06 Nov 1994 08:49:37 GMT", at);
    EXPECT_EQ(clock.at(at), 784111777);
    EXPECT_EQ(clock.at(at + 999ms), 784111777);
    EXPECT_EQ(clock.at(at + 61s), 784111838);
    clock.saw_date("not a date", at + 2s);
    EXPECT_EQ(clock.at(at + 2s), 784111779) << "a date that does not read changes nothing";
    // A server whose clock was set back is followed.
    clock.saw(784111000, at + 3s);
    EXPECT_EQ(clock.at(at + 4s), 784111001);
    clock.saw(0, at);
    EXPECT_EQ(clock.at(at - 500ms), -1) << "rounded down before 1970 too";
}

}  // namespace
}  // namespace kestrion::api
