/*
 * Checks which device names count as available and what the debug log's tail shows. A choice is
 * held against the device list given, with "System default" as the one extra name. The tail reads
 * `debug.log` in a folder that each test makes for itself and removes afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gui/desktop/debug_log_tail.hpp"
#include "gui/views/device_choice.hpp"

namespace kestrion::gui {
namespace {

TEST(DeviceChoice, SystemDefaultOrAnExactName) {
    const std::vector<std::string> devices = {"USB Mic", "pulse"};
    struct Case {
        const char* choice;
        bool available;
    };
    // A name must match to the letter: another case or a trailing space makes it unavailable, and
    // an empty choice does not stand for the default.
    const Case cases[] = {
        {"System default", true}, {"USB Mic", true}, {"usb mic", false}, {"USB Mic ", false}, {"", false},
        {"system default", false},
    };
    for (const auto& c : cases) EXPECT_EQ(device_choice_available(c.choice, devices), c.available) << c.choice;
    EXPECT_TRUE(device_choice_available("System default", {}));
    EXPECT_EQ(device_choices({}), (std::vector<std::string>{"System default"}));
    EXPECT_EQ(device_choices(devices), (std::vector<std::string>{"System default", "USB Mic", "pulse"}));
}

class DebugLogTail : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kestrion-log-tail-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Each call replaces the whole log. The stream is a temporary, closed at the end of the
    // statement, so the bytes are in the file before the tail is read.
    void write_log(const std::string& bytes) { std::ofstream(dir_ / "debug.log", std::ios::binary) << bytes; }

    std::filesystem::path dir_;
};

TEST_F(DebugLogTail, FixedTextsWithoutAFolderOrAFile) {
    EXPECT_EQ(debug_log_tail(std::nullopt), "Diagnostics path unavailable");
    EXPECT_EQ(debug_log_tail(dir_), "No media diagnostics have been recorded yet.");
    EXPECT_EQ(debug_log_tail(dir_ / "missing"), "No media diagnostics have been recorded yet.");
}

TEST_F(DebugLogTail, LastBytesOnly) {
    std::string log;
    for (int line = 0; log.size() < 100000; ++line) log += "line " + std::to_string(line) + "\n";
    write_log(log);
    // The limit is 24576 bytes and the cut goes by bytes, so the tail may begin in the middle of a
    // line.
    EXPECT_EQ(debug_log_tail(dir_), log.substr(log.size() - 24576));

    write_log("short\n");
    EXPECT_EQ(debug_log_tail(dir_), "short\n");
    // A log that exists but is empty gives empty text, not the sentence for a missing file.
    write_log("");
    EXPECT_EQ(debug_log_tail(dir_), "");
}

TEST_F(DebugLogTail, CutInsideACharacterShowsAReplacement) {
    // "€" is three bytes; the tail starts on its last one.
    const std::string tail_rest(24575, 'a');
    // The log is 2 + 3 + 24575 = 24580 bytes, so the last 24576 start at offset 4, the third byte
    // of "€". That lone byte becomes U+FFFD, three bytes long, which makes the result 24578 bytes.
    write_log("xx€" + tail_rest);
    EXPECT_EQ(debug_log_tail(dir_), "\xEF\xBF\xBD" + tail_rest);
}

}  // namespace
}  // namespace kestrion::gui
