// Version comparison and the names of the staged files.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "updater/sibling.hpp"
#include "updater/version.hpp"

namespace kestrion::updater {
namespace {

// An expected value of nullopt means that parse must refuse the text.
struct ParseCase {
    std::string text;
    std::optional<Version> expected;
};

TEST(VersionParse, Table) {
    // Accepted are one lower-case v in front, a single plus before any part, and leading zeros, so
    // "01.002.3" equals 1.2.3. There must be exactly three parts, each with a digit, and nothing
    // after them. 18446744073709551615 is the largest part that fits; one more is refused rather
    // than wrapped.
    const std::vector<ParseCase> cases = {
        {"1.2.3", Version{1, 2, 3}},
        {"v1.2.3", Version{1, 2, 3}},
        {"01.002.3", Version{1, 2, 3}},
        {"+1.2.3", Version{1, 2, 3}},
        {"1.+2.+3", Version{1, 2, 3}},
        {"0.0.0", Version{0, 0, 0}},
        {"18446744073709551615.0.0", Version{UINT64_MAX, 0, 0}},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.2.3.", std::nullopt},
        {"1.2.x", std::nullopt},
        {"-1.2.3", std::nullopt},
        {"1.2.", std::nullopt},
        {".1.2", std::nullopt},
        {"1..2", std::nullopt},
        {"+.1.2", std::nullopt},
        {"++1.2.3", std::nullopt},
        {"1.2.3 ", std::nullopt},
        {"V1.2.3", std::nullopt},
        {"vv1.2.3", std::nullopt},
        {"", std::nullopt},
        {"v", std::nullopt},
        {"18446744073709551616.0.0", std::nullopt},
    };
    // The quotes in the message make the empty text and the trailing space visible.
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse(text), expected) << "\"" << text << "\"";
}

struct NewerCase {
    const char* candidate;
    const char* current;
    bool newer;
};

// Parts are compared as numbers from the left: 1.10.0 beats 1.9.9 because 10 is greater than 9,
// although as text it would sort lower. If either side cannot be parsed the answer is false, so an
// unreadable current version also rules out an update.
TEST(VersionIsNewer, Table) {
    const std::vector<NewerCase> cases = {
        {"0.4.11", "0.4.11", false},  {"v0.4.11", "0.4.11", false}, {"0.4.10", "0.4.11", false},
        {"0.3.99", "0.4.11", false},  {"0.4.12", "0.4.11", true},   {"v0.4.12", "0.4.11", true},
        {"0.5.0", "0.4.11", true},    {"1.0.0", "0.4.11", true},    {"1.10.0", "1.9.9", true},
        {"1.9.9", "1.10.0", false},   {"2.0.0", "1.99.99", true},   {"1.2.4", "1.2.3", true},
        // A 25-digit major part is no number at all, so never newer.
        {"1234567890123456789012345.0.0", "0.4.11", false},
        {"1.0.0", "not a version", false}, {"nonsense", "0.4.11", false},
    };
    for (const auto& [candidate, current, newer] : cases) {
        EXPECT_EQ(is_newer(candidate, current), newer) << candidate << " against " << current;
    }
}

// The suffix goes after the existing extension instead of replacing it, and the directory is kept.
// client.exe with "update" becomes client.exe.update, and a name without an extension works the
// same way.
TEST(Sibling, AppendsTheSuffixToTheWholeFileName) {
    EXPECT_EQ(sibling("/opt/kestrion/client.exe", "update"), std::filesystem::path("/opt/kestrion/client.exe.update"));
    EXPECT_EQ(sibling("/opt/kestrion/client.exe", "previous"),
              std::filesystem::path("/opt/kestrion/client.exe.previous"));
    EXPECT_EQ(sibling("/usr/bin/kestrion", "update"), std::filesystem::path("/usr/bin/kestrion.update"));
    EXPECT_EQ(sibling("kestrion", "previous"), std::filesystem::path("kestrion.previous"));
}

}  // namespace
}  // namespace kestrion::updater
