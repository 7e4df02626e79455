// Help, version and the definition table: the 64 subcommands in list order, help on every command,
// hidden and environment-backed arguments, and defaults that read as their own types.

#include <sstream>

#include "cli/help_text.hpp"
#include "cli/subcommand_table.hpp"
#include "parse_support.hpp"

namespace kestrion::cli::testing {
namespace {

// The order is part of what is tested: it must match the definition table, the alternatives of
// Command and the listing in the root help. A new subcommand therefore needs its name here at the
// same position as in the table.
const std::vector<std::string> subcommand_list = {"gui",
                                                  "status",
                                                  "identity",
                                                  "gather-candidates",
                                                  "p2p-token",
                                                  "p2p-listen",
                                                  "p2p-check",
                                                  "control-send",
                                                  "control-stream",
                                                  "control-receive",
                                                  "servers",
                                                  "create-server",
                                                  "join",
                                                  "channels",
                                                  "create-channel",
                                                  "rename-server",
                                                  "remove-server",
                                                  "set-display-name",
                                                  "create-invite",
                                                  "invites",
                                                  "revoke-invite",
                                                  "members",
                                                  "heartbeat",
                                                  "set-role",
                                                  "kick",
                                                  "ban",
                                                  "unban",
                                                  "delete-channel",
                                                  "upload-media",
                                                  "send",
                                                  "messages",
                                                  "watch",
                                                  "mark-read",
                                                  "join-voice",
                                                  "voice-call",
                                                  "voice-participants",
                                                  "leave-voice",
                                                  "start-screen",
                                                  "screen",
                                                  "stop-screen",
                                                  "publish-video",
                                                  "view-video",
                                                  "share-desktop",
                                                  "watch-screen",
                                                  "p2p-share-desktop",
                                                  "p2p-watch-screen",
                                                  "request-control",
                                                  "control-requests",
                                                  "watch-control",
                                                  "respond-control",
                                                  "end-control",
                                                  "update-control",
                                                  "stop-all-control",
                                                  "dms",
                                                  "start-dm",
                                                  "upload-dm-media",
                                                  "send-dm",
                                                  "dm-messages",
                                                  "watch-dm",
                                                  "mark-dm-read",
                                                  "send-signal",
                                                  "signals",
                                                  "watch-signals",
                                                  "ack-signal"};

// Parsing yields either a command or a ParseExit, which ends the run with a status and text. If a
// command comes back, the failure is recorded and an empty ParseExit returned, so the calling test
// goes on. ADD_FAILURE is used because the fatal assertions of GoogleTest need a function
// returning void.
ParseExit exit_of(std::vector<std::string> arguments, const EnvironmentTable& environment = {}) {
    auto outcome = parse(std::move(arguments), environment);
    if (auto* exit = std::get_if<ParseExit>(&outcome)) return *exit;
    ADD_FAILURE() << "parsed instead of ending the run";
    return {};
}

// Also checks that the run ended with status 0 and wrote nothing to standard error, so the tests
// using it need not repeat this. The version tests rely on it too.
std::string help_of(std::vector<std::string> arguments, const EnvironmentTable& environment = {}) {
    const ParseExit exit = exit_of(std::move(arguments), environment);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.standard_error, "");
    return exit.standard_output;
}

TEST(CommandDefinitions, SixtyFourSubcommandsInListOrderMatchingTheAlternatives) {
    const auto& definitions = subcommand_definitions();
    // The sizes must agree before the loop, which indexes both lists by the same position; a fatal
    // assertion stops the test otherwise.
    ASSERT_EQ(definitions.size(), subcommand_list.size());
    for (std::size_t position = 0; position < definitions.size(); ++position) {
        EXPECT_EQ(definitions[position].name, subcommand_list[position]);
        // The empty command a definition makes must hold the variant alternative at the
        // definition's own position. Swapping two table rows without swapping the alternatives
        // fails here.
        EXPECT_EQ(definitions[position].make_empty().index(), position) << definitions[position].name;
    }
}

TEST(CommandDefinitions, EveryDefaultReadsAsItsOwnType) {
    for (const auto& definition : subcommand_definitions()) {
        Command command = definition.make_empty();
        for (const auto& argument : definition.arguments) {
            // Arguments without a default have nothing to read and are skipped.
            if (!argument.settings.default_text) continue;
            // The default goes through the same assign call that stores an argument in a command.
            // A result that tests true is an error, so false means that the text was accepted for
            // the argument's type.
            EXPECT_FALSE(argument.assign(command, *argument.settings.default_text))
                << definition.name << " " << argument.id;
        }
    }
}

TEST(CommandHelp, RootListsEverySubcommandInOrderThenHelp) {
    const std::string help = help_of({"--help"});
    EXPECT_TRUE(help.starts_with("Kestrion Messenger command-line client\n\nUsage: kestrion [OPTIONS] [COMMAND]\n"));
    // The heading "Commands:" and its line break are 10 characters, so reading starts at the first
    // command row.
    std::istringstream lines(help.substr(help.find("Commands:\n") + 10));
    std::vector<std::string> names;
    // The list ends at the first blank line. The first word of each row is the command name, and
    // the description after it is ignored.
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        std::istringstream words(line);
        names.emplace_back();
        words >> names.back();
    }
    // "help" has no entry in the definition table, so it is added to a copy of the list, in last
    // place.
    auto expected = subcommand_list;
    expected.push_back("help");
    EXPECT_EQ(names, expected);
    // The spacing is checked as well: the longest name, voice-participants, has 18 characters and
    // is followed by two spaces, so voice-call with its 10 characters gets 10 spaces.
    EXPECT_NE(
        help.find("  voice-call          Run an audible end-to-end encrypted desktop voice call until interrupted\n"),
        std::string::npos);
    // The default address is taken from the build constant, so the test holds for whichever
    // address is built in.
    EXPECT_NE(
        help.find("--server <SERVER>  [env: KESTRION_URL] [default: " + std::string(build::default_server_url) + "]"),
        std::string::npos);
    // All routes to the root help must give identical text, even when a root option with a value
    // comes first.
    EXPECT_EQ(help_of({"-h"}), help);
    EXPECT_EQ(help_of({"help"}), help);
    EXPECT_EQ(help_of({"--server", "http://x.example", "help"}), help);
}

TEST(CommandHelp, NeverShowsEnvironmentValues) {
    // One variable backs a root option and the other an option of p2p-listen, so both kinds of
    // help are covered. Help may name the variable, but its value could be a token and must not
    // reach the output.
    const EnvironmentTable secrets{{"KESTRION_URL", "http://secret-url.example"}, {"KESTRION_P2P_TOKEN", "s3cret"}};
    EXPECT_EQ(help_of({"--help"}, secrets).find("secret-url"), std::string::npos);
    const std::string listen = help_of({"p2p-listen", "--help"}, secrets);
    EXPECT_NE(listen.find("--session-token <SESSION_TOKEN>      [env: KESTRION_P2P_TOKEN]\n"), std::string::npos)
        << listen;
    EXPECT_EQ(listen.find("s3cret"), std::string::npos);
}

TEST(CommandHelp, SubcommandHelpByEveryRoute) {
    for (const auto& name : subcommand_list) {
        // The text from the help subcommand serves as the reference, and both flags after the
        // command name must reproduce it exactly.
        const std::string help = help_of({"help", name});
        EXPECT_EQ(help_of({name, "--help"}), help) << name;
        EXPECT_EQ(help_of({name, "-h"}), help) << name;
        EXPECT_NE(help.find("Usage: kestrion " + name), std::string::npos) << name;
        EXPECT_NE(help.find("  -h, --help"), std::string::npos) << name;
    }
}

TEST(CommandHelp, VoiceCallHidesTheControlFile) {
    const std::string help = help_of({"help", "voice-call"});
    // The whole text is compared because a hidden argument shows itself only by what is absent: it
    // may add neither a row nor a wider column. The column is set by the longest visible option,
    // the activation threshold, plus two spaces.
    EXPECT_EQ(help,
              "Run an audible end-to-end encrypted desktop voice call until interrupted\n"
              "\n"
              "Usage: kestrion voice-call [OPTIONS] <SERVER_ID> <CHANNEL_ID>\n"
              "\n"
              "Arguments:\n"
              "  <SERVER_ID>\n"
              "  <CHANNEL_ID>\n"
              "\n"
              "Options:\n"
              "      --microphone <MICROPHONE>                      [default: System default]\n"
              "      --output <OUTPUT>                              [default: System default]\n"
              "      --activation-threshold <ACTIVATION_THRESHOLD>  [default: -42]\n"
              "      --noise-suppression <NOISE_SUPPRESSION>        [default: true]\n"
              "  -h, --help                                         Print help\n");
}

TEST(CommandHelp, ShowsHelpTextsDefaultsAndPossibleValues) {
    const std::string help = help_of({"help", "control-receive"});
    // The parts of a row come in a fixed order: description, default, then possible values.
    EXPECT_NE(help.find("--keyboard-policy <KEYBOARD_POLICY>    Keyboard filtering applied by the host before input "
                        "injection [default: safe] [possible values: safe, custom, full]"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("[default: ctrl-alt-shift-pause] [possible values: ctrl-alt-shift-pause, ctrl-alt-shift-f12]"),
              std::string::npos);
    EXPECT_NE(help.find("  <SENDER_PUBLIC_KEY>  Requester installation identity from the accepted control request\n"),
              std::string::npos);
    // Required arguments are spelled out in the usage line, and the dots mark one that may be
    // repeated.
    EXPECT_NE(help_of({"help", "control-send"})
                  .find("Usage: kestrion control-send [OPTIONS] <PEER> <REQUEST_ID> "
                        "<RECIPIENT_PUBLIC_KEY> <EVENT>...\n"),
              std::string::npos);
    // A required option is written out in the usage line instead of being covered by [OPTIONS],
    // which is left out here.
    EXPECT_NE(help_of({"help", "join"}).find("Usage: kestrion join --display-name <DISPLAY_NAME> <INVITE>\n"),
              std::string::npos);
    // This command has no description, so its help begins directly with the usage line.
    EXPECT_TRUE(help_of({"help", "servers"}).starts_with("Usage: kestrion servers\n"));
}

TEST(CommandHelp, HelpStopsReadingButEarlierErrorsStand) {
    EXPECT_EQ(help_of({"p2p-check", "--help"}), help_of({"help", "p2p-check"}));
    // Reading stops at --help, so the surplus word after it is not reported as an error.
    EXPECT_EQ(help_of({"send", channel_id, "a", "--help", "surplus"}), help_of({"help", "send"}));
    // The unknown option stands before --help and is met first, so it ends the run as a usage
    // error with status 2.
    EXPECT_EQ(exit_of({"send", "--bogus", "--help"}).status, 2);
    EXPECT_EQ(exit_of({"send", "--", "--help"}).status, 2);  // a value after the separator, then MESSAGE is missing
}

TEST(CommandHelp, HelpSubcommandRefusals) {
    // The three cases are an unknown command, a surplus word after a valid one, and an option in
    // place of a name. The first list spells out its type because the element type is deduced from
    // it; the bare braces after it cannot supply one.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"help", "nope"}, {"help", "voice-call", "extra"}, {"help", "--server"}}) {
        const ParseExit exit = exit_of(arguments);
        EXPECT_EQ(exit.status, 2);
        // A refusal leaves standard output empty and shows the usage of the help subcommand, not
        // that of the root.
        EXPECT_EQ(exit.standard_output, "");
        EXPECT_NE(exit.standard_error.find("Usage: kestrion help [COMMAND]"), std::string::npos) << exit.standard_error;
    }
    // Asking for help on help is valid, and help_of requires status 0 for it.
    EXPECT_NE(help_of({"help", "help"}).find("Usage: kestrion help [COMMAND]"), std::string::npos);
}

TEST(CommandVersion, RootOnly) {
    // The version is written out in full, so these three lines have to change along with the
    // program's version.
    EXPECT_EQ(help_of({"--version"}), "kestrion 0.4.11\n");
    EXPECT_EQ(help_of({"-V"}), "kestrion 0.4.11\n");
    EXPECT_EQ(help_of({"--server", "http://x.example", "-V"}), "kestrion 0.4.11\n");
}

TEST(CommandUsageErrors, ReportTheMessageUsageAndHint) {
    // --server belongs to the root and is accepted only before the subcommand. After "status" it
    // is unexpected, and the usage shown is that of status.
    const ParseExit exit = exit_of({"status", "--server", "http://x.example"});
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.standard_error,
              "error: unexpected argument '--server' found\n"
              "\n"
              "Usage: kestrion status\n"
              "\n"
              "For more information, try '--help'.\n");
    // With an unknown name there is no subcommand whose usage could be shown, so the root usage
    // appears.
    EXPECT_EQ(exit_of({"nope"}).standard_error,
              "error: unrecognized subcommand 'nope'\n\nUsage: kestrion [OPTIONS] [COMMAND]\n\n"
              "For more information, try '--help'.\n");
}

}  // namespace
}  // namespace kestrion::cli::testing
