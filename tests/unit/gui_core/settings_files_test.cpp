// The three settings files: what each text reads as, and the exact bytes each writer leaves.

#include <fstream>
#include <iterator>

#include <csignal>
#include <system_error>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop_fixture.hpp"
#include "gui/desktop/settings_files.hpp"
#include "support/child_limits.hpp"

namespace kestrion::gui::test {
namespace {

// Checks the last location, the display name and the voice settings, both as text and as files.
// The text tests hand strings straight to the parsers; the fixture tests point XDG_CONFIG_HOME at
// a temporary home and go through the disk with the load and save functions. A file that is
// missing, malformed or not a plain one loads as the defaults, while a save that cannot be done
// throws std::system_error. The later tests plant directories, FIFOs, links and oversized files in
// the settings folder to hold both sides to this.
const char* const server_text = "67e55044-10b1-426f-9247-bb680e5fe0c8";
const char* const channel_text = "0b7ce2f4-64e1-4c0e-a3d1-2f3e8b1c9a00";

TEST(LastLocationText, ReadsOnlyWhatTheRulesAccept) {
    const Uuid server = *Uuid::parse(server_text);
    const Uuid channel = *Uuid::parse(channel_text);
    struct Case {
        const char* name;
        std::string text;
        // Empty means the whole text is refused: a good server beside a bad channel is not kept.
        std::optional<LastLocation> expected;
    };
    // The ids with their JSON quotes already on, so the cases can join them into objects and
    // arrays.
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
        // ASSERT, because the lines below dereference both optionals, and a mismatch would read an
        // empty one.
        ASSERT_EQ(parsed.has_value(), entry.expected.has_value()) << entry.name;
        if (!parsed) continue;
        EXPECT_EQ(parsed->server, entry.expected->server) << entry.name;
        EXPECT_EQ(parsed->channel, entry.expected->channel) << entry.name;
        EXPECT_EQ(parsed->recent_text_channels, entry.expected->recent_text_channels) << entry.name;
    }
}

// The extra text goes in just before the closing brace, so it must begin with a comma. Each value
// differs from its default, so a reader that fell back cannot pass for one that read the file.
std::string full_voice_settings(const std::string& extra = "") {
    return "{\"microphone\":\"USB Mic\",\"output\":\"Headset\",\"activation_threshold\":-30,"
           "\"noise_suppression\":false,\"push_to_talk\":true,\"push_to_talk_key\":\"F\",\"sound_effects\":false" +
           extra + "}";
}

TEST(VoiceSettingsText, AFileIsTakenWholeOrNotAtAll) {
    // The fields stand in the same order as the values of the array form below.
    const VoiceSettings custom{"USB Mic", "Headset", -30, false, true, "F", false};
    struct Case {
        const char* name;
        std::string text;
        std::optional<VoiceSettings> expected;
    };
    std::string without_sound_effects = full_voice_settings();
    // Cutting from the last key's comma to the end takes the closing brace too, so it is put back:
    // what remains is valid JSON with six keys, refused only for the missing one.
    without_sound_effects.erase(without_sound_effects.find(",\"sound_effects\""));
    without_sound_effects += "}";
    // The replace cases look up a position in one fresh copy and use it in another, which works
    // because both hold the same text. -3000000000 lies below the 32-bit minimum of -2147483648,
    // and the first "false" found is the noise suppression flag.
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
    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // failed comparison, not as an exception.
    std::string read(const char* name) const {
        std::ifstream file(*settings_dir() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    // Goes round the save functions to place bytes they would not write. The folder is made first,
    // since no save may have run yet.
    void write(const char* name, const std::string& content) const {
        std::filesystem::create_directories(*settings_dir());
        std::ofstream(*settings_dir() / name, std::ios::binary) << content;
    }

    // Must stay declared before config_home: members are built in order, and config_home takes its
    // value from this one's path.
    kestrion::testing::TempHome home;
    ScopedEnvironment config_home{"XDG_CONFIG_HOME", home.config_home().string()};
};

TEST_F(SettingsFiles, TheyLiveBesideTheIdentity) {
    EXPECT_EQ(*settings_dir(), home.config_home() / "Kestrion" / "Kestrion" / "config");
}

TEST_F(SettingsFiles, WritersLeaveTheseExactBytes) {
    const Uuid server = *Uuid::parse(server_text);
    const Uuid channel = *Uuid::parse(channel_text);
    // The absent channel is written as null, not left out, and the object has no white space; the
    // voice settings below are indented.
    save_last_location({server, std::nullopt, {channel}});
    EXPECT_EQ(read("last-location.json"), std::string("{\"server\":\"") + server_text +
                                              "\",\"channel\":null,\"recent_text_channels\":[\"" + channel_text +
                                              "\"]}");

    // The blanks and the line end around the name are cut before writing, and no line end is
    // added.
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

    // Reading trims as well, so a name edited by hand with a line end after it still loads clean.
    write("display-name", " \t Ada \r\n");
    EXPECT_EQ(load_display_name(), "Ada");
    // The byte 0xff occurs nowhere in valid UTF-8.
    write("display-name", "\xff\xfe");
    EXPECT_EQ(load_display_name(), "") << "not UTF-8";

    write("voice-settings.json", full_voice_settings());
    EXPECT_EQ(load_voice_settings().microphone, "USB Mic");
    // The microphone here is well formed, but the other six keys are missing, so the file is
    // dropped whole.
    write("voice-settings.json", "{\"microphone\":\"USB Mic\"}");
    EXPECT_EQ(load_voice_settings(), VoiceSettings{}) << "System default for both devices, not the file's";
}

TEST_F(SettingsFiles, ARelativeConfigHomeIsIgnored) {
    // These two cover the fixture's environment for this test alone. With the relative path passed
    // over, the folder comes from HOME and its .config.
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
    // Only the soft limit is lowered, so the old one can be set back without privileges. "Ada"
    // fits in 4 bytes, the 28 bytes of the new name do not; with SIGXFSZ ignored the write returns
    // an error instead of the signal ending the process.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // EXPECT, not ASSERT: the test has to go on and restore the limit and the handler, which hold
    // for the whole process.
    EXPECT_THROW(save_display_name("Grace Brewster Murray Hopper"), std::system_error);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_EQ(load_display_name(), "Ada");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(*settings_dir())) ++entries;
    EXPECT_EQ(entries, 1u) << "the temporary file is removed";
}

// What can sit in a settings file's place instead of a plain file of ours.
enum class Planted { directory, fifo, link_to_a_file, link_to_an_endless_device, oversized, unreadable, invalid };

struct PlantedCase {
    const char* name;
    Planted kind;
};

const PlantedCase planted_cases[] = {
    {"a directory", Planted::directory},
    {"a FIFO", Planted::fifo},
    {"a link to another file holding a good text", Planted::link_to_a_file},
    {"a link to /dev/zero", Planted::link_to_an_endless_device},
    {"a good text padded with blanks past 1 MiB", Planted::oversized},
    {"a good file nobody may read", Planted::unreadable},
    {"a text that does not decode", Planted::invalid},
};

class PlantedSettingsFiles : public SettingsFiles {
protected:
    // Texts each file would be read as, if it were a plain file of ours.
    std::string good_text(const char* name) const {
        // Made a std::string so that == compares the characters; two const char* would compare
        // addresses.
        const std::string file = name;
        if (file == "display-name") return "Eve";
        if (file == "voice-settings.json") return full_voice_settings();
        return std::string("{\"server\":\"") + server_text + "\"}";
    }

    // The name must still be free, as mkfifo and create_symlink fail on one that exists. A failed
    // ASSERT here leaves only this function, not the test that called it.
    void plant(Planted kind, const char* name) const {
        std::filesystem::create_directories(*settings_dir());
        const auto path = *settings_dir() / name;
        switch (kind) {
        // The inner folder keeps the directory from being empty, so a plain remove cannot clear it
        // away.
        case Planted::directory: std::filesystem::create_directories(path / "inside"); break;
        case Planted::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
        case Planted::link_to_a_file: {
            // The target lies outside the settings folder, so a test can tell later whether a save
            // went through the link.
            const auto elsewhere = home.path() / (std::string("elsewhere-") + name);
            std::ofstream(elsewhere, std::ios::binary) << good_text(name);
            std::filesystem::create_symlink(elsewhere, path);
            break;
        }
        case Planted::link_to_an_endless_device: std::filesystem::create_symlink("/dev/zero", path); break;
        // Blanks after the text do no harm in themselves, so only the size, just over 2 MiB, can
        // be what gets the file refused.
        case Planted::oversized: write(name, good_text(name) + std::string(2 * 1024 * 1024, ' ')); break;
        case Planted::unreadable:
            write(name, good_text(name));
            std::filesystem::permissions(path, std::filesystem::perms::none);
            break;
        // Fits all three files: the first byte is not UTF-8, which spoils the display name, and
        // the rest is not complete JSON.
        case Planted::invalid: write(name, "\xff{\"server\""); break;
        }
    }
};

constexpr const char* every_settings_file[] = {"display-name", "voice-settings.json", "last-location.json"};

// Each start would stop, hang or run out of memory on some of these; the readers give the defaults at
// once instead. Each case runs in a child process with an alarm and a memory cap of its own.
TEST_F(PlantedSettingsFiles, AnythingButAPlainFileReadsAsTheDefault) {
    for (const auto& entry : planted_cases) {
        SCOPED_TRACE(entry.name);
        if (entry.kind == Planted::unreadable && ::geteuid() == 0) continue;  // root reads it all the same
        // Clears what the case before planted, since plant needs free names. Unreadable files go
        // too: removing them takes rights on the folder, not on the file.
        std::filesystem::remove_all(*settings_dir());
        for (const char* name : every_settings_file) plant(entry.kind, name);
        // A hang ends the child by the alarm's signal and a wrong value gives code 1, so only code
        // 0 passes, and the test process itself goes on to the next case. The limits are 20 and
        // 256 MiB.
        EXPECT_EXIT(
            {
                kestrion::testing::limit_this_child(20, 256 * 1024 * 1024);
                const bool defaults =
                    load_display_name().empty() && load_voice_settings() == VoiceSettings{} && !load_last_location();
                std::_Exit(defaults ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(SettingsFiles, AFileOfUpTo1MiBIsRead) {
    constexpr std::size_t limit = 1024 * 1024;
    // The limit itself is still accepted: 3 letters and 1048573 blanks make 1048576 bytes and load
    // as "Ada", while one blank more loads as the empty name.
    for (const auto& [size, expected] : {std::pair<std::size_t, const char*>{limit, "Ada"}, {limit + 1, ""}}) {
        write("display-name", "Ada" + std::string(size - 3, ' '));
        EXPECT_EQ(load_display_name(), expected) << size;
    }
}

TEST_F(PlantedSettingsFiles, AWriteReplacesWhatIsPlantedOrNamesThePath) {
    plant(Planted::link_to_a_file, "display-name");
    save_display_name("Ada");
    // The save puts a new file in the link's place; writing through the link would have changed
    // the target checked below.
    EXPECT_FALSE(std::filesystem::is_symlink(*settings_dir() / "display-name"));
    EXPECT_EQ(load_display_name(), "Ada");
    std::ifstream elsewhere(home.path() / "elsewhere-display-name");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(elsewhere), {}), "Eve") << "the link's target is kept";

    // Opening a FIFO to write blocks until someone reads it, so a save that opened the path itself
    // would hang here.
    plant(Planted::fifo, "last-location.json");
    save_last_location({*Uuid::parse(server_text), std::nullopt, {}});
    EXPECT_EQ(load_last_location()->server, *Uuid::parse(server_text));

    plant(Planted::directory, "voice-settings.json");
    // Caught by hand, not with EXPECT_THROW, because the message is checked too: it has to hold
    // the full path, so the user can find what is in the way.
    try {
        save_voice_settings(VoiceSettings{});
        ADD_FAILURE() << "saved over a directory";
    } catch (const std::system_error& error) {
        EXPECT_NE(std::string(error.what()).find((*settings_dir() / "voice-settings.json").string()),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace kestrion::gui::test
