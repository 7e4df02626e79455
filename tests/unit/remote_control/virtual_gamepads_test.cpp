// Loading the game-pad library, with a stand-in of the same nine functions that logs every call.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform_input/system_injector.hpp"
#include "platform_input/virtual_gamepads.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::platform_input {
namespace {

using remote_input::action::PadAxis;
using remote_input::action::PadButton;
using remote_input::action::PadReset;

class StandIn : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's logs.
        log_ = std::filesystem::temp_directory_path() / ("kestrion-pad-" + std::to_string(::getpid()) + ".log");
        std::filesystem::remove(log_);
        ::setenv("KESTRION_PAD_LOG", log_.c_str(), 1);
        // The environment belongs to the whole process: a failure switched on by one test would
        // last into the next.
        for (const char* name : {"KESTRION_PAD_FAIL_ADD", "KESTRION_PAD_FAIL_CONNECT", "KESTRION_PAD_FAIL_UPDATE"}) {
            ::unsetenv(name);
        }
    }
    void TearDown() override { std::filesystem::remove(log_); }

    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Turns only the project's own Error into text; another exception type escapes and fails the
    // test.
    static std::string message_of(const std::function<void()>& body) {
        try {
            body();
        } catch (const Error& error) {
            return error.what();
        }
        return "no error";
    }

    std::filesystem::path log_;
    const std::string library_ = KESTRION_PAD_STAND_IN;
};

TEST_F(StandIn, CreationPlugsFourPadsAndDropReleasesThemInOrder) {
    {
        VirtualGamepads pads(library_);
        // Slots count from 0 and handles from 1, so slot 2 is target 3. Button 0 is 0x1000, which
        // appears low byte first as 0010 at the start of the update line.
        pads.apply(PadButton{2, 0, true});
    }
    const std::vector<std::string> expected{
        "alloc", "connect 100",
        "target_alloc 1", "target_add 100 1", "target_alloc 2", "target_add 100 2",
        "target_alloc 3", "target_add 100 3", "target_alloc 4", "target_add 100 4",
        "update 100 3 001000000000000000000000",
        "target_remove 100 1", "target_free 1", "target_remove 100 2", "target_free 2",
        "target_remove 100 3", "target_free 3", "target_remove 100 4", "target_free 4",
        "disconnect 100", "free 100"};
    EXPECT_EQ(calls(), expected);
}

TEST_F(StandIn, ReportBytesCarryTheWholeStateOfTheSlot) {
    VirtualGamepads pads(library_);
    // Each action sends the full report, so earlier values stay in later lines: the stick's feff
    // remains when the trigger's ff and then the D-pad's 01 join it, until the reset clears them.
    pads.apply(PadAxis{1, 0, -2});
    pads.apply(PadAxis{1, 4, 32767});
    pads.apply(PadAxis{1, 7, 9000});
    pads.apply(PadReset{1});
    const auto lines = calls();
    // Fatal because the indexes below subtract from an unsigned size and would wrap round on a
    // shorter log.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[lines.size() - 4], "update 100 2 00000000feff000000000000");
    EXPECT_EQ(lines[lines.size() - 3], "update 100 2 0000ff00feff000000000000");
    EXPECT_EQ(lines[lines.size() - 2], "update 100 2 0100ff00feff000000000000");
    EXPECT_EQ(lines[lines.size() - 1], "update 100 2 000000000000000000000000");
}

TEST_F(StandIn, FailureOnTheThirdPadUndoesTheFirstTwo) {
    ::setenv("KESTRION_PAD_FAIL_ADD", "3", 1);
    EXPECT_EQ(message_of([&] { VirtualGamepads pads(library_); }),
              "ViGEmBus could not create four virtual Xbox 360 controllers");
    // Target 3 was allocated but never added, so it is freed without a remove. The two pads
    // already plugged in get both steps.
    const std::vector<std::string> expected{
        "alloc", "connect 100", "target_alloc 1", "target_add 100 1", "target_alloc 2", "target_add 100 2",
        "target_alloc 3", "target_add 100 3", "target_free 3",
        "target_remove 100 1", "target_free 1", "target_remove 100 2", "target_free 2",
        "disconnect 100", "free 100"};
    EXPECT_EQ(calls(), expected);
}

TEST_F(StandIn, ConnectAndUpdateFailuresNameTheCode) {
    ::setenv("KESTRION_PAD_FAIL_CONNECT", "1", 1);
    EXPECT_EQ(message_of([&] { VirtualGamepads pads(library_); }), "ViGEmBus connection failed (error 0xe0000001)");
    // A client that failed to connect is still freed, with no disconnect after it.
    EXPECT_EQ(calls().back(), "free 100");
    ::unsetenv("KESTRION_PAD_FAIL_CONNECT");

    VirtualGamepads pads(library_);
    ::setenv("KESTRION_PAD_FAIL_UPDATE", "1", 1);
    EXPECT_EQ(message_of([&] { pads.apply(PadButton{0, 1, true}); }),
              "ViGEmBus controller update failed (error 0xe0000007)");
    EXPECT_EQ(pads.report(0).buttons, 0x2000);   // kept for the next update
    // Slots end at 3. Updates are still set to fail here, so getting the slot message shows the
    // slot is checked before the library is called.
    EXPECT_EQ(message_of([&] { pads.apply(PadButton{4, 1, true}); }), "invalid gamepad slot");
}

TEST_F(StandIn, MissingLibraryAndMissingFunction) {
    EXPECT_EQ(message_of([] { VirtualGamepads pads("/nonexistent/libkestrion_vigem.so"); }),
              "Windows gamepad control needs the ViGEmBus driver (ViGEmClient.dll was not found)");
    // The maths library loads but has none of the functions, which separates a missing function
    // from a missing file.
    EXPECT_EQ(message_of([] { VirtualGamepads pads("libm.so.6"); }), "ViGEmClient is missing vigem_alloc");
}

TEST_F(StandIn, InjectorRetriesCreationAndLeavesThePadsAloneWithoutPadActions) {
    SystemInjector missing("/nonexistent/libkestrion_vigem.so");
    // The second round shows that a failed creation is not remembered as done: the next pad action
    // reports the same cause again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(message_of([&] { missing.apply(PadReset{0}); }),
                  "Windows gamepad control needs the ViGEmBus driver (ViGEmClient.dll was not found)");
    }
    { SystemInjector unused(library_); }
    EXPECT_TRUE(calls().empty());
    {
        SystemInjector injector(library_);
        injector.apply(PadReset{3});
    }
    // Read after the injector is gone, so the log also holds the release calls.
    const auto lines = calls();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("alloc")), 1);
    // Slot 3 is target 4, and a reset sends an all-zero report.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "update 100 4 000000000000000000000000"), lines.end());
}

}  // namespace
}  // namespace kestrion::platform_input
