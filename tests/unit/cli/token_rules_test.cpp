// The shared token rules: root option placement, "--", option values, flags, repeats, lists,
// environment fallbacks, required and conflicting arguments.

#include "parse_support.hpp"

namespace kestrion::cli::testing {
namespace {

// Differs from the address in the competing KESTRION_URL row, so the precedence case can tell
// which source won.
const std::string url = "http://127.0.0.1:8080";

// Leaving out the attachment expects nullopt, which is what a command line without
// `--attachment-id` must produce.
cmd::Send send(std::string message, std::optional<Uuid> attachment = std::nullopt) {
    return {uuid(channel_id), std::move(message), attachment};
}

cmd::ControlReceive control_receive() {
    cmd::ControlReceive command;
    command.bind = address("0.0.0.0", 7000);
    command.request_id = uuid(request_id);
    command.sender_public_key = key;
    command.timeout_seconds = 60;
    return command;
}

// The order of `keys` matters, since the lists are compared element by element in the order the
// parser collected them.
cmd::ControlReceive with_keys(std::vector<std::string> keys) {
    auto command = control_receive();
    command.allowed_key = std::move(keys);
    return command;
}

// Only the token varies. The address and the 60 are what the parser must fill in when the command
// line gives nothing but a token, or not even that.
cmd::P2pListen listen(std::string token) { return {address("0.0.0.0", 7000), std::move(token), 60}; }

// The trailing three values stay false because the rows that use this pass no flags besides
// `--accept` and `--reject`. Both arguments false is a legal result too.
cmd::RespondControl respond(bool accept, bool reject) {
    return {uuid(request_id), accept, reject, false, false, false};
}

// The server comes from the command line, then KESTRION_URL, then the built-in default; an empty
// variable falls through to the default, which `Accepted` supplies when no server is written. The
// text is not checked as a URL here: `--server=-x` yields the server "-x". The same "-x" as a
// separate token is refused, because a token that looks like an option does not count as a value.
// `--server` belongs before the subcommand, and after a root-level `--` even "status" is a surplus
// argument rather than a subcommand.
const std::vector<ParseCase> root_cases = {
    {"nothing at all gives no command and the built-in server", {}, Accepted{}},
    {"gui alone", {"gui"}, Accepted{cmd::Gui{}}},
    {"server before the subcommand", {"--server", url, "status"}, Accepted{cmd::Status{}, url}},
    {"server with equals", {"--server=" + url, "status"}, Accepted{cmd::Status{}, url}},
    {"server without a subcommand", {"--server", url}, Accepted{std::nullopt, url}},
    {"server from the environment", {"status"}, Accepted{cmd::Status{}, url}, {{"KESTRION_URL", url}}},
    {"command line wins over the environment",
     {"--server", url, "status"},
     Accepted{cmd::Status{}, url},
     {{"KESTRION_URL", "http://other.example"}}},
    {"empty environment value counts as absent", {"status"}, Accepted{cmd::Status{}}, {{"KESTRION_URL", ""}}},
    {"server after the subcommand", {"status", "--server", url}, Refused{"unexpected argument '--server' found"}},
    {"server given twice", {"--server", url, "--server", url}, Refused{"cannot be used multiple times"}},
    {"server without its value", {"--server"}, Refused{"a value is required for '--server <SERVER>'"}},
    {"server value that looks like an option", {"--server", "-x", "status"}, Refused{"a value is required"}},
    {"server value with a leading hyphen after equals", {"--server=-x"}, Accepted{std::nullopt, "-x"}},
    {"server text that is not UTF-8", {"--server", "http://\xff"}, Refused{"invalid UTF-8"}},
    {"unknown subcommand", {"frobnicate"}, Refused{"unrecognized subcommand 'frobnicate'"}},
    {"no abbreviations", {"stat"}, Refused{"unrecognized subcommand 'stat'"}},
    {"invite prefix in capitals is no subcommand", {"KESTRION://join/abc"}, Refused{"unrecognized subcommand"}},
    {"unknown root option", {"--verbose"}, Refused{"unexpected argument '--verbose' found"}},
    {"unknown short option", {"-x"}, Refused{"unexpected argument '-x' found"}},
    {"end of options at the root takes nothing", {"--", "status"}, Refused{"unexpected argument 'status' found"}},
};

// The refusal must name the offending token. In `p2p-token -- x` that is "x", since the separator
// itself is consumed. The two `voice-call` rows leave out its ids on purpose: the unknown option
// has to be reported instead of the missing positionals.
const std::vector<ParseCase> argument_free_cases = {
    {"status takes no positional", {"status", "x"}, Refused{"unexpected argument 'x' found"}},
    {"identity takes no option", {"identity", "--keyboard"}, Refused{"unexpected argument '--keyboard' found"}},
    {"p2p-token takes nothing", {"p2p-token", "--", "x"}, Refused{"unexpected argument 'x' found"}},
    {"gui takes nothing", {"gui", "x"}, Refused{"unexpected argument"}},
    {"servers takes nothing", {"servers", "x"}, Refused{"unexpected argument"}},
    {"dms takes nothing", {"dms", "--limit", "5"}, Refused{"unexpected argument '--limit' found"}},
    {"subcommands have no version", {"voice-call", "--version"}, Refused{"unexpected argument '--version' found"}},
    {"subcommands have no -V", {"voice-call", "-V"}, Refused{"unexpected argument '-V' found"}},
};

// Positionals fill in order wherever the options stand: in `send --attachment-id <id> <channel>
// hi` the option takes its id first, then the channel and "hi" fill the two slots. A leading
// hyphen is refused before `--` and accepted after it. The one exception depends on the slot being
// filled: `start-dm` takes a key-shaped token with a leading hyphen, but a message slot refuses
// the same token, and so does `start-dm` once its key is filled. Missing positionals are listed
// together, one per indented line, in their order on the command line.
const std::vector<ParseCase> positional_cases = {
    {"message with a space is one value", {"send", channel_id, "hello there"}, Accepted{send("hello there")}},
    {"two words are a surplus positional",
     {"send", channel_id, "hello", "there"},
     Refused{"unexpected argument 'there' found"}},
    {"leading hyphen refused", {"send", channel_id, "-hello"}, Refused{"unexpected argument '-hello' found"}},
    {"leading hyphen refused with a tip", {"send", channel_id, "--hello"}, Refused{"use '-- --hello'"}},
    {"leading hyphen after the separator", {"send", channel_id, "--", "-hello"}, Accepted{send("-hello")}},
    {"separator makes option names values",
     {"send", "--", channel_id, "--attachment-id"},
     Accepted{send("--attachment-id")}},
    {"empty text is a value", {"send", channel_id, ""}, Accepted{send("")}},
    {"options before the positionals",
     {"send", "--attachment-id", request_id, channel_id, "hi"},
     Accepted{send("hi", uuid(request_id))}},
    {"options between the positionals",
     {"send", channel_id, "--attachment-id", request_id, "hi"},
     Accepted{send("hi", uuid(request_id))}},
    {"options after the positionals",
     {"send", channel_id, "hi", "--attachment-id", request_id},
     Accepted{send("hi", uuid(request_id))}},
    {"missing positional",
     {"send", channel_id},
     Refused{"the following required arguments were not provided:\n  <MESSAGE>"}},
    {"all missing positionals listed", {"set-role"}, Refused{"not provided:\n  <SERVER_ID>\n  <PUBLIC_KEY>\n  <ROLE>"}},
    {"display name beginning with a hyphen",
     {"set-display-name", server_id, "-me"},
     Refused{"unexpected argument '-me'"}},
    {"a key-shaped token fills a key positional", {"start-dm", hyphen_key}, Accepted{cmd::StartDm{hyphen_key}}},
    {"a key-shaped token after the key is still refused",
     {"start-dm", key, hyphen_key},
     Refused{"unexpected argument"}},
    {"a short hyphen token is no key", {"start-dm", "-abc"}, Refused{"unexpected argument '-abc' found"}},
    {"a free-text positional does not take key-shaped tokens",
     {"send", channel_id, hyphen_key},
     Refused{"unexpected argument"}},
};

// Invite codes share the keys' shape: a pasted code that begins with "-" is the invite, wherever the
// options stand; the parser keeps links and codes as given, the join command reads the code out of them.
const std::string hyphen_invite = "-AECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
// The link starts with a letter, so it is an ordinary positional even though the code inside it
// starts with a hyphen. Both strings must be defined before `invite_cases`, which copies them.
const std::string invite_link = "kestrion://join/" + hyphen_invite;

// The exception for hyphens rests on the exact shape, 43 base64url characters. With 42 or 44
// characters, or with "=" as the last of 43, the token is an unexpected argument again. Replacing
// the first two characters by "--" keeps the length at 43, so that token is still the invite and
// not a long option. The exception covers one positional only: a second code is surplus, and a
// code right after `--display-name` is not taken as the name, so the option is reported as lacking
// its value.
const std::vector<ParseCase> invite_cases = {
    {"a code beginning with a hyphen before the option",
     {"join", hyphen_invite, "--display-name", "You"},
     Accepted{cmd::Join{hyphen_invite, "You"}}},
    {"a code beginning with a hyphen after the option",
     {"join", "--display-name", "You", hyphen_invite},
     Accepted{cmd::Join{hyphen_invite, "You"}}},
    {"a code beginning with two hyphens", {"join", "--" + hyphen_invite.substr(2), "--display-name", "You"},
     Accepted{cmd::Join{"--" + hyphen_invite.substr(2), "You"}}},
    {"a code after the separator", {"join", "--display-name", "You", "--", hyphen_invite},
     Accepted{cmd::Join{hyphen_invite, "You"}}},
    {"a link to a code beginning with a hyphen",
     {"join", invite_link, "--display-name", "You"},
     Accepted{cmd::Join{invite_link, "You"}}},
    {"a hyphen code one character short", {"join", hyphen_invite.substr(0, 42), "--display-name", "You"},
     Refused{"unexpected argument '" + hyphen_invite.substr(0, 42) + "' found\n\n  tip: to pass"}},
    {"a hyphen code one character long", {"join", hyphen_invite + "A", "--display-name", "You"},
     Refused{"unexpected argument '" + hyphen_invite + "A' found"}},
    {"a hyphen code with a character outside base64url",
     {"join", "-AECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh=", "--display-name", "You"},
     Refused{"unexpected argument '-AECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh=' found"}},
    {"a second code-shaped token", {"join", hyphen_invite, hyphen_invite, "--display-name", "You"},
     Refused{"unexpected argument '" + hyphen_invite + "' found"}},
    {"the option still needs its value", {"join", hyphen_invite, "--display-name"},
     Refused{"a value is required for '--display-name <DISPLAY_NAME>'"}},
    {"a code-shaped display name is still no value", {"join", "--display-name", hyphen_invite, "x"},
     Refused{"a value is required for '--display-name <DISPLAY_NAME>'"}},
};

// The form of the option decides what may be its value. After "=" the rest is taken whole, so
// "-Ann", the empty string and "a=b" all pass. As a separate token, "-Ann" or "--" leaves the
// option without a value. A repeat is refused even when both values are equal, so no value
// silently wins. Names must be complete and belong to the subcommand. The channel kind is plain
// text to the parser: "forum" is accepted as readily as "text".
const std::vector<ParseCase> option_cases = {
    {"option value in the next token",
     {"create-server", "Home", "--display-name", "Ann"},
     Accepted{cmd::CreateServer{"Home", "Ann"}}},
    {"option value after equals",
     {"create-server", "Home", "--display-name=Ann"},
     Accepted{cmd::CreateServer{"Home", "Ann"}}},
    {"equals value may begin with a hyphen",
     {"create-server", "Home", "--display-name=-Ann"},
     Accepted{cmd::CreateServer{"Home", "-Ann"}}},
    {"equals value may be empty",
     {"create-server", "Home", "--display-name="},
     Accepted{cmd::CreateServer{"Home", ""}}},
    {"equals splits at the first equals sign",
     {"create-server", "Home", "--display-name=a=b"},
     Accepted{cmd::CreateServer{"Home", "a=b"}}},
    {"next token beginning with a hyphen is no value",
     {"create-server", "Home", "--display-name", "-Ann"},
     Refused{"a value is required for '--display-name <DISPLAY_NAME>' but none was supplied"}},
    {"separator is no value", {"create-server", "Home", "--display-name", "--"}, Refused{"a value is required"}},
    {"option at the end without value",
     {"messages", channel_id, "--before"},
     Refused{"a value is required for '--before <BEFORE>'"}},
    {"required option missing", {"join", "abc"}, Refused{"not provided:\n  --display-name <DISPLAY_NAME>"}},
    {"single-valued option twice",
     {"control-receive", request_id, key, "--bind", "0.0.0.0:1", "--bind", "0.0.0.0:2"},
     Refused{"the argument '--bind <BIND>' cannot be used multiple times"}},
    {"same value twice is still a repeat",
     {"create-channel", server_id, "c", "--kind", "text", "--kind", "text"},
     Refused{"cannot be used multiple times"}},
    {"option of another subcommand",
     {"send-signal", server_id, key, "offer", "x", "--kind", "offer"},
     Refused{"unexpected argument '--kind' found"}},
    {"prefix of an option name",
     {"create-channel", server_id, "c", "--kin", "voice"},
     Refused{"unexpected argument '--kin'"}},
    {"create-channel kind defaults to text",
     {"create-channel", server_id, "c"},
     Accepted{cmd::CreateChannel{uuid(server_id), "c", "text"}}},
    {"any kind word parses",
     {"create-channel", server_id, "c", "--kind", "forum"},
     Accepted{cmd::CreateChannel{uuid(server_id), "c", "forum"}}},
};

// A flag is false until its name appears and takes no value, not even an empty one: `--keyboard=`
// is refused with an empty quoted value. `--accept` and `--reject` exclude each other in both
// orders, also with the id between them. The parser does not demand that one of them is given, so
// code using the command must handle both being false.
const std::vector<ParseCase> flag_cases = {
    {"flags given",
     {"request-control", server_id, key, "--mouse", "--keyboard"},
     Accepted{cmd::RequestControl{uuid(server_id), key, true, true, false}}},
    {"no flags", {"update-control", request_id}, Accepted{cmd::UpdateControl{uuid(request_id), false, false, false}}},
    {"flag with a value",
     {"request-control", server_id, key, "--keyboard=true"},
     Refused{"unexpected value 'true' for '--keyboard' found"}},
    {"flag with an empty value", {"request-control", server_id, key, "--keyboard="}, Refused{"unexpected value ''"}},
    {"flag twice",
     {"request-control", server_id, key, "--mouse", "--mouse"},
     Refused{"the argument '--mouse' cannot be used multiple times"}},
    {"accept alone", {"respond-control", request_id, "--accept"}, Accepted{respond(true, false)}},
    {"neither accept nor reject parses", {"respond-control", request_id}, Accepted{respond(false, false)}},
    {"accept with reject", {"respond-control", request_id, "--accept", "--reject"}, Refused{"cannot be used with"}},
    {"reject with accept", {"respond-control", "--reject", request_id, "--accept"}, Refused{"cannot be used with"}},
};

const std::vector<ParseCase> list_cases = {
    {"allowed keys absent is an empty list", {"control-receive", request_id, key}, Accepted{control_receive()}},
    {"allowed keys repeat and split",
     {"control-receive", request_id, key, "--allowed-key", "w,a,s,d", "--allowed-key", "space"},
     Accepted{with_keys({"w", "a", "s", "d", "space"})}},
    {"allowed keys with equals",
     {"control-receive", request_id, key, "--allowed-key=w,a"},
     Accepted{with_keys({"w", "a"})}},
    {"allowed keys keep empty pieces and spaces",
     {"control-receive", request_id, key, "--allowed-key", "w,, a,"},
     Accepted{with_keys({"w", "", " a", ""})}},
    {"allowed key needs a value",
     {"control-receive", request_id, key, "--allowed-key"},
     Refused{"a value is required"}},
    {"events take every remaining positional",
     {"control-send", "127.0.0.1:7000", request_id, key, "key:w:down", "move:10:-4", "wheel:1"},
     Accepted{cmd::ControlSend{address("127.0.0.1", 7000),
                               uuid(request_id),
                               key,
                               {"key:w:down", "move:10:-4", "wheel:1"},
                               address("0.0.0.0", 0),
                               10}}},
    {"options between events",
     {"control-send", "127.0.0.1:7000", request_id, key, "key:w:down", "--bind", "127.0.0.1:0", "wheel:1"},
     Accepted{cmd::ControlSend{
         address("127.0.0.1", 7000), uuid(request_id), key, {"key:w:down", "wheel:1"}, address("127.0.0.1", 0), 10}}},
    {"events after the separator",
     {"control-send", "127.0.0.1:7000", request_id, key, "wheel:1", "--", "-x", "--bind"},
     Accepted{cmd::ControlSend{
         address("127.0.0.1", 7000), uuid(request_id), key, {"wheel:1", "-x", "--bind"}, address("0.0.0.0", 0), 10}}},
    {"at least one event", {"control-send", "127.0.0.1:7000", request_id, key}, Refused{"not provided:\n  <EVENT>..."}},
};

// A required option is satisfied by its variable, so `p2p-listen` alone succeeds when
// KESTRION_P2P_TOKEN has text. An empty variable leads to the same refusal as none, naming the
// option to pass. Variable text goes through the UTF-8 check as well; the byte 0xfe cannot occur
// in valid UTF-8. The last row mixes sources: peer, bind address and seconds from the arguments,
// the token from the environment.
const std::vector<ParseCase> environment_cases = {
    {"token from the environment", {"p2p-listen"}, Accepted{listen("from-env")}, {{"KESTRION_P2P_TOKEN", "from-env"}}},
    {"token on the command line wins",
     {"p2p-listen", "--session-token", "given"},
     Accepted{listen("given")},
     {{"KESTRION_P2P_TOKEN", "from-env"}}},
    {"token nowhere", {"p2p-listen"}, Refused{"not provided:\n  --session-token <SESSION_TOKEN>"}},
    {"empty token variable counts as absent", {"p2p-listen"}, Refused{"--session-token"}, {{"KESTRION_P2P_TOKEN", ""}}},
    {"p2p-check without a token names the option", {"p2p-check", "127.0.0.1:7000"}, Refused{"--session-token"}},
    {"token variable that is not UTF-8", {"p2p-listen"}, Refused{"invalid UTF-8"}, {{"KESTRION_P2P_TOKEN", "\xfe"}}},
    {"p2p-check with everything",
     {"p2p-check", "[::1]:7000", "--bind", "[::]:0", "--timeout-seconds", "9"},
     Accepted{cmd::P2pCheck{address("::1", 7000), address("::", 0), "tok", 9}},
     {{"KESTRION_P2P_TOKEN", "tok"}}},
};

// A fatal assertion in `check_case` returns from that helper only, so the loop goes on and one run
// reports each failing row under its own name.
TEST(CommandLineTokens, Root) {
    for (const auto& c : root_cases) check_case(c);
}
TEST(CommandLineTokens, SubcommandsWithoutArguments) {
    for (const auto& c : argument_free_cases) check_case(c);
}
TEST(CommandLineTokens, Positionals) {
    for (const auto& c : positional_cases) check_case(c);
}
TEST(CommandLineTokens, InviteCodes) {
    for (const auto& c : invite_cases) check_case(c);
}
TEST(CommandLineTokens, Options) {
    for (const auto& c : option_cases) check_case(c);
}
TEST(CommandLineTokens, FlagsAndConflicts) {
    for (const auto& c : flag_cases) check_case(c);
}
TEST(CommandLineTokens, RepeatedAndSplitLists) {
    for (const auto& c : list_cases) check_case(c);
}
// The variables live in the rows and are never set in the process, so these cases cannot affect
// other tests.
TEST(CommandLineTokens, EnvironmentFallbacks) {
    for (const auto& c : environment_cases) check_case(c);
}

}  // namespace
}  // namespace kestrion::cli::testing
