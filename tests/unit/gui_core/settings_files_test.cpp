// The three settings files: what each text reads as, and the exact bytes each writer leaves.

#include <fstream>
#include <iterator>

#include <csignal>
#include <system_error>

#include <sys/resource.h>

#include "desktop_fixture.hpp"
#include "gui/desktop/settings_files.hpp"

namespace kestrion::gui::test {
namespace {

const char* const server_text = "67e55044-10b1-426f-9247-bb680e5fe0c8";
const char* const channel_text = "0b7ce2f4-64e1-4c0e-a3d1-2f3e8b1c9a00";

TEST(LastLocationText, ReadsOnlyWhatTheRulesAccept) {
    const Uuid server = *Uuid::parse(server_text);
    const Uuid channel = *Uuid::parse(channel_text);
    struct Case {
        const char* name;
        std::string text;
        std::optional<LastLocation> expected;
    };
    const std::string s = std::string("\"") + server_text + "\"";
    const std::string c = std::string("\"") + channel_text + "\"";
    const Case cases[] = {
        {"all three", "{\"server\":" + s + ",\"channel\":" + c + ",\"recent_text_channels\":[" + c + "]}",
         LastLocation{server, channel, {channel}}},
        {"only the server", "{\"server\":" + s + "}", LastLocation{server, std::nullopt, {}}},
        {"a null channel", "{\"server\":" + s + ",\"channel\":null}", LastLocation{server, std::nullopt, {}}},
        {"keys in another order, white space around",
         " \n{\"recent_text_channels\":[],\"server\":" + s + "}\n", LastLocation{server, std::nullopt, {}}},
        {"an extra key is ignored", "{\"server\":" + s + ",\"theme\":{\"dark\":true}}",
         LastLocation{server, std::nullopt, {}}},
        {"more than two recent channels are kept",
         "{\"server\":" + s + ",\"recent_text_channels\":[" + c + "," + s + "," + c + "]}",
         LastLocation{server, std::nullopt, {channel, server, channel}}},
        {"the array form", "[" + s + ",null,[" + c + "]]", LastLocation{server, std::nullopt, {channel}}},
        {"no server", "{\"channel\":" + c + "}", std::nullopt},
        {"a duplicate key", "{\"server\":" + s + ",\"server\":" + s + "}", std::nullopt},
        {"trailing text", "{\"server\":" + s + "} x", std::nullopt},
        {"a second value", "{\"server\":" + s + "}{}", std::nullopt},
        {"a wrong type", "{\"server\":" + s + ",\"channel\":7}", std::nullopt},
        {"a server that is no UUID", "{\"server\":\"lab\"}", std::nullopt},
        {"an array of two", "[" + s + ",null]", std::nullopt},
        {"an array of four", "[" + s + ",null,[],1]", std::nullopt},
        {"not JSON", "server=" + s, std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& entry : cases) {
        const auto parsed = parse_last_location(entry.text);
        ASSERT_EQ(parsed.has_value(), entry.expected.has_value()) << entry.name;
        if (!parsed) continue;
        EXPECT_EQ(parsed->server, entry.expected->server) << entry.name;
        EXPECT_EQ(parsed->channel, entry.expected->channel) << entry.name;
        EXPECT_EQ(parsed->recent_text_channels, entry.expected->recent_text_channels) << entry.name;
    }
}

std::string full_voice_settings(const std::string& extra = "") {
    return "{\"microphone\":\"USB Mic\",\"output\":\"Headset\",\"activation_threshold\":-30,"
           "\"noise_suppression\":false,\"push_to_talk\":true,\"push_to_talk_key\":\"F\",\"sound_effects\":false" +
           extra + "}";
}

TEST(VoiceSettingsText, AFileIsTakenWholeOrNotAtAll) {
    const VoiceSettings custom{"USB Mic", "Headset", -30, false, true, "F", false};
    struct Case {
        const char* name;
        std::string text;
        std::optional<VoiceSettings> expected;
    };
    std::string without_sound_effects = full_voice_settings();
    without_sound_effects.erase(without_sound_effects.find(",\"sound_effects\""));
    without_sound_effects += "}";
    const Case cases[] = {
        {"all seven", full_voice_settings(), custom},
        {"an extra key", full_voice_settings(",\"volume\":3"), custom},
        {"the array form", "[\"USB Mic\",\"Headset\",-30,false,true,\"F\",false]", custom},
        {"a missing key gives all defaults", without_sound_effects, std::nullopt},
        {"a duplicate key", full_voice_settings(",\"output\":\"Other\""), std::nullopt},
        {"an array of six", "[\"USB Mic\",\"Headset\",-30,false,true,\"F\"]", std::nullopt},
        {"an array of eight", "[\"USB Mic\",\"Headset\",-30,false,true,\"F\",false,1]", std::nullopt},
        {"a threshold out of the 32-bit range", full_voice_settings().replace(
                                                    full_voice_settings().find("-30"), 3, "-3000000000"),
         std::nullopt},
        {"a string for a flag", full_voice_settings().replace(full_voice_settings().find("false"), 5, "\"no\""),
         std::nullopt},
        {"trailing text", full_voice_settings() + ",", std::nullopt},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(parse_voice_settings(entry.text), entry.expected) << entry.name;
    }
}

class SettingsFiles : public ::testing::Test {
protected:
    std::string read(const char* name) const {
        std::ifstream file(*settings_dir() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    void write(const char* name, const std::string& content) const {
        std::filesystem::create_directories(*settings_dir());
        std::ofstream(*settings_dir() / name, std::ios::binary) << content;
    }

    kestrion::testing::TempHome home;
    ScopedEnvironment config_home{"XDG_CONFIG_HOME", home.config_home().string()};
};

TEST_F(SettingsFiles, TheyLiveBesideTheIdentity) {
    EXPECT_EQ(*settings_dir(), home.config_home() / "Kestrion" / "Kestrion" / "config");
}

TEST_F(SettingsFiles, WritersLeaveTheseExactBytes) {
    const Uuid server = *Uuid::parse(server_text);
    const Uuid channel = *Uuid::parse(channel_text);
    save_last_location({server, std::nullopt, {channel}});
    EXPECT_EQ(read("last-location.json"), std::string("{\"server\":\"") + server_text +
                                              "\",\"channel\":null,\"recent_text_channels\":[\"" + channel_text +
                                              "\"]}");

    save_display_name("  Ada Lovelace \n");
    EXPECT_EQ(read("display-name"), "Ada Lovelace");

    save_voice_settings(VoiceSettings{});
    EXPECT_EQ(read("voice-settings.json"),
              "{\n"
              "  \"microphone\": \"System default\",\n"
              "  \"output\": \"System default\",\n"
              "  \"activation_threshold\": -42,\n"
              "  \"noise_suppression\": true,\n"
              "  \"push_to_talk\": false,\n"
              "  \"push_to_talk_key\": \"V\",\n"
              "  \"sound_effects\": true\n"
              "}");

    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(*settings_dir())) ++entries;
    EXPECT_EQ(entries, 3u) << "no temporary file is left behind";
}

TEST_F(SettingsFiles, ReadersFallBackToTheDefaults) {
    EXPECT_EQ(load_display_name(), "");
    EXPECT_EQ(load_voice_settings(), VoiceSettings{});
    EXPECT_FALSE(load_last_location());

    write("display-name", " \t Ada \r\n");
    EXPECT_EQ(load_display_name(), "Ada");
    write("display-name", "\xff\xfe");
    EXPECT_EQ(load_display_name(), "") << "not UTF-8";

    write("voice-settings.json", full_voice_settings());
    EXPECT_EQ(load_voice_settings().microphone, "USB Mic");
    write("voice-settings.json", "{\"microphone\":\"USB Mic\"}");
    EXPECT_EQ(load_voice_settings(), VoiceSettings{}) << "System default for both devices, not the file's";
}

TEST_F(SettingsFiles, ARelativeConfigHomeIsIgnored) {
    ScopedEnvironment relative{"XDG_CONFIG_HOME", "relative/config"};
    ScopedEnvironment home_folder{"HOME", home.path().string()};
    EXPECT_EQ(*settings_dir(), home.path() / ".config" / "Kestrion" / "Kestrion" / "config");
}

TEST_F(SettingsFiles, AFailedWriteKeepsThePreviousFile) {
    save_display_name("Ada");
    // A file-size limit below the new content makes the write itself fail, even for root.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(save_display_name("Grace Brewster Murray Hopper"), std::system_error);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_EQ(load_display_name(), "Ada");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(*settings_dir())) ++entries;
    EXPECT_EQ(entries, 1u) << "the temporary file is removed";
}

}  // namespace
}  // namespace kestrion::gui::test
