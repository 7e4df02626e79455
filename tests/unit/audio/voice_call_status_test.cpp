// The voice call's status file, as the worker writes it and the desktop reads it: one line of a stage
// word and a beat; anything else reads as no report.
#include "audio/voice_call_status.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace kestrion::audio {
namespace {

TEST(VoiceCallStatus, EachStageReadsBackAsWritten) {
    for (const auto stage : {VoiceCallStage::starting, VoiceCallStage::connecting, VoiceCallStage::waiting_for_keys,
                             VoiceCallStage::connected, VoiceCallStage::reconnecting}) {
        const VoiceCallStatus status{stage, 18'446'744'073'709'551'615u};
        EXPECT_EQ(parse_voice_call_status(voice_call_status_text(status)), status);
    }
    EXPECT_EQ(voice_call_status_text({VoiceCallStage::connected, 42}), "connected 42\n");
    EXPECT_EQ(voice_call_status_text({VoiceCallStage::waiting_for_keys, 7}), "waiting 7\n");
}

TEST(VoiceCallStatus, AnythingButOneWholeLineIsNoReport) {
    for (const char* text : {"", "connected 42", "connected\n", "connected 42 7\n", "connected  42\n", "Connected 42\n",
                             "talking 3\n", "connected -1\n", "connected +1\n", "connected 18446744073709551616\n",
                             "connected 4x\n", " connected 4\n", "connected 4\n\n"}) {
        EXPECT_FALSE(parse_voice_call_status(text)) << '"' << text << '"';
    }
}

// A folder of the test's own, removed at its end.
class StatusFolder {
public:
    StatusFolder() {
        std::string name = (std::filesystem::temp_directory_path() / "kestrion-status-XXXXXX").string();
        if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a folder");
        path_ = name;
    }
    ~StatusFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

TEST(VoiceCallStatus, TheFileIsReplacedWholeAndPrivately) {
    const StatusFolder home;
    const auto path = home.path() / "call.status";
    EXPECT_FALSE(read_voice_call_status(path)) << "no file yet";
    write_voice_call_status(path, {VoiceCallStage::starting, 1});
    write_voice_call_status(path, {VoiceCallStage::reconnecting, 2});
    EXPECT_EQ(read_voice_call_status(path), (VoiceCallStatus{VoiceCallStage::reconnecting, 2}));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), {}), 1) << "no leftovers";

    // What is not a regular file is not waited on or followed.
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(read_voice_call_status(path));
}

}  // namespace
}  // namespace kestrion::audio
