#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen_share/capture_encoder.hpp"
#include "screen_test_support.hpp"
#include "support/temp_home.hpp"

namespace kestrion::screen_share {
namespace {

using screen_testing::read_file;
using screen_testing::run_coroutine;
using screen_testing::ScopedVariable;

// A stand-in ffmpeg on PATH: it logs the encoder it was asked for and where its three standard streams
// lead, then acts as told for that encoder ("ok", "fail" or "hang").
class ProbeStandIn {
public:
    ProbeStandIn(const std::string& nvenc, const std::string& qsv, const std::string& amf)
        : path_("PATH", folder_.path().string() + ":/usr/bin:/bin") {
        const auto log = (folder_.path() / "probes.log").string();
        // The sed call keeps the word after -c:v. The streams are read through /proc/$$, the
        // script's own shell, because readlink runs in a command substitution whose stdout is a
        // pipe. With exec, sleep takes over the shell's process id, so killing the started process
        // ends the sleep too.
        screen_testing::write_script(folder_.path() / "ffmpeg", "#!/bin/sh\n"
            "encoder=$(echo \"$*\" | sed 's/.*-c:v \\([^ ]*\\).*/\\1/')\n"
            "echo \"$encoder $# $(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\" >> " + log + "\n"
            "case $encoder in\n"
            "  h264_nvenc) action=" + nvenc + " ;;\n"
            "  h264_qsv) action=" + qsv + " ;;\n"
            "  h264_amf) action=" + amf + " ;;\n"
            "esac\n"
            "case $action in\n"
            "  ok) exit 0 ;;\n"
            "  hang) exec sleep 30 ;;\n"
            "  *) exit 1 ;;\n"
            "esac\n");
    }

    // One line per probe that ran: "<encoder> <argument count> <stdin> <stdout> <stderr>".
    std::vector<std::string> probes() const {
        std::vector<std::string> lines;
        std::string text = read_file(folder_.path() / "probes.log");
        // "a\nb\n" gives "a" and "b": after the second line start equals the size, so the final
        // newline adds no empty entry. A missing log reads as empty text and gives no lines.
        for (std::size_t start = 0; start < text.size();) {
            const auto end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }

private:
    // Must stay declared before path_, whose initializer reads folder_.path(); in reverse order,
    // PATH is put back before the folder object goes.
    testing::TempDirectory folder_;
    ScopedVariable path_;
};

// 14 is the number of arguments the script must have received.
std::string probe_line(const char* encoder) { return std::string(encoder) + " 14 /dev/null /dev/null /dev/null"; }

// Long enough for the stand-in script on a loaded machine; the hung case waits out its limit once.
constexpr std::chrono::milliseconds probe_limit(10000);
constexpr std::chrono::milliseconds hung_probe_limit(2000);

struct ProbeCase {
    const char* name;
    const char* nvenc;
    const char* qsv;
    const char* amf;
    CaptureEncoder chosen;
    std::vector<std::string> probes;
    std::chrono::milliseconds limit = probe_limit;
};

const std::vector<ProbeCase> probe_cases = {
    {"NVIDIA first", "ok", "ok", "ok", CaptureEncoder::h264_nvenc, {probe_line("h264_nvenc")}},
    {"Intel after NVIDIA fails, AMD not tried", "fail", "ok", "ok", CaptureEncoder::h264_qsv,
     {probe_line("h264_nvenc"), probe_line("h264_qsv")}},
    {"AMD last", "fail", "fail", "ok", CaptureEncoder::h264_amf,
     {probe_line("h264_nvenc"), probe_line("h264_qsv"), probe_line("h264_amf")}},
    {"software when every probe fails", "fail", "fail", "fail", CaptureEncoder::libx264,
     {probe_line("h264_nvenc"), probe_line("h264_qsv"), probe_line("h264_amf")}},
    {"a hung probe counts as failed", "hang", "ok", "ok", CaptureEncoder::h264_qsv,
     {probe_line("h264_nvenc"), probe_line("h264_qsv")}, hung_probe_limit},
};

TEST(SelectEncoder, ProbesInOrderAndStopsAtTheFirstThatWorks) {
    for (const auto& test : probe_cases) {
        const ProbeStandIn stand_in(test.nvenc, test.qsv, test.amf);
        EXPECT_EQ(run_coroutine(select_encoder(test.limit)), test.chosen) << test.name;
        // Comparing the whole list also proves the order and that no later encoder was tried.
        EXPECT_EQ(stand_in.probes(), test.probes) << test.name;
    }
}

TEST(SelectEncoder, FallsBackToSoftwareWithoutFfmpeg) {
    const testing::TempDirectory empty;
    // No system folders here, so an installed ffmpeg cannot be found either.
    const ScopedVariable path("PATH", empty.path().string());
    EXPECT_EQ(run_coroutine(select_encoder()), CaptureEncoder::libx264);
}

}  // namespace
}  // namespace kestrion::screen_share
