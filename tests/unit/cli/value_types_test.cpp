// How values are read: bounded decimal integers, UUID forms, socket addresses, booleans, the two
// enumerations, paths and texts.

#include "parse_support.hpp"

namespace kestrion::cli::testing {
namespace {

using remote_input::EmergencyHotkey;
using remote_input::KeyboardAccess;

// The defaults are the values expected when `start-screen` is given a channel alone. The parameter
// types are as wide as the options' ranges, so a row can state the largest accepted number, such
// as 255 for fps, without truncation.
cmd::StartScreen screen(std::uint16_t width = 1280, std::uint16_t height = 720, std::uint8_t fps = 30,
                        std::uint32_t bitrate = 2500) {
    return {uuid(channel_id), width, height, fps, bitrate, false};
}

// The threshold has no default here, so a row must spell out the -42 that the parser supplies.
// Both "System default" texts and the empty last member are expected because the accepted rows
// pass no options for them.
cmd::VoiceCall voice(std::int32_t threshold, bool noise_suppression = true) {
    return {uuid(server_id), uuid(channel_id), "System default", "System default", threshold, noise_suppression, {}};
}

// The ids come first, so rows hold only the options under test. An empty list gives the minimal
// command line, used to check defaults.
std::vector<std::string> voice_with(std::vector<std::string> extra) {
    std::vector<std::string> arguments{"voice-call", server_id, channel_id};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// For rows without `--before`, hence the nullopt. Rows that do give it build the command
// themselves.
cmd::Messages messages(std::uint8_t limit) { return {uuid(channel_id), limit, std::nullopt}; }

// Sets the policy and hotkey explicitly, so the "policy default" row proves that the parser yields
// Safe and CtrlAltShiftPause. The remaining fields match what `receive_with` puts on the command
// line plus the parser's defaults.
cmd::ControlReceive policy(KeyboardAccess access, EmergencyHotkey hotkey = EmergencyHotkey::CtrlAltShiftPause) {
    cmd::ControlReceive command;
    command.bind = address("0.0.0.0", 7000);
    command.request_id = uuid(request_id);
    command.sender_public_key = key;
    command.timeout_seconds = 60;
    command.keyboard_policy = access;
    command.emergency_hotkey = hotkey;
    return command;
}

// The id and key here must stay the same as those in `policy`, or the accepted rows stop matching.
std::vector<std::string> receive_with(std::vector<std::string> extra) {
    std::vector<std::string> arguments{"control-receive", request_id, key};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// Counterpart of `check_with`: the token "t" must be the same in both. The bind address and the 5
// are the parser's defaults.
cmd::P2pCheck check(cmd::SocketAddress peer) { return {peer, address("0.0.0.0", 0), "t", 5}; }

// The token is passed because the command requires one; with it present, a bad peer is the only
// reason left for a refusal.
std::vector<std::string> check_with(std::string peer) { return {"p2p-check", std::move(peer), "--session-token", "t"}; }

// Ranges follow the width of the field: 255 fits fps and 256 does not, 65535 fits width and 65536
// does not. Numbers are decimal, so "010" is 10, and a leading plus is allowed. `--fps -1` fails
// for lack of a value, since the token looks like an option, while `--fps=-1` reaches the number
// check. `--activation-threshold` does take a negative integer as its next token, but not "-abc"
// or "-1.5". A threshold of -3000000000 is readable yet outside 32 bits, so the message names the
// range. Zero is accepted for fps, hours and limit.
const std::vector<ParseCase> integer_cases = {
    {"fps 0", {"start-screen", channel_id, "--fps", "0"}, Accepted{screen(1280, 720, 0)}},
    {"fps 255", {"start-screen", channel_id, "--fps", "255"}, Accepted{screen(1280, 720, 255)}},
    {"fps 256", {"start-screen", channel_id, "--fps", "256"}, Refused{"invalid value '256' for '--fps <FPS>'"}},
    {"fps -1 is not even a value", {"start-screen", channel_id, "--fps", "-1"}, Refused{"a value is required"}},
    {"fps -1 after equals", {"start-screen", channel_id, "--fps=-1"}, Refused{"invalid value '-1'"}},
    {"leading plus", {"start-screen", channel_id, "--fps", "+7"}, Accepted{screen(1280, 720, 7)}},
    {"leading zeros are decimal", {"start-screen", channel_id, "--fps", "010"}, Accepted{screen(1280, 720, 10)}},
    {"no hexadecimal", {"start-screen", channel_id, "--fps", "0x10"}, Refused{"invalid value '0x10'"}},
    {"no leading space", {"start-screen", channel_id, "--fps", " 7"}, Refused{"invalid value ' 7'"}},
    {"no trailing space", {"start-screen", channel_id, "--fps", "7 "}, Refused{"invalid value '7 '"}},
    {"no empty number", {"start-screen", channel_id, "--fps="}, Refused{"empty string"}},
    {"plus alone", {"start-screen", channel_id, "--fps", "+"}, Refused{"invalid value '+'"}},
    {"width 65535", {"start-screen", channel_id, "--width", "65535"}, Accepted{screen(65535)}},
    {"width 65536", {"start-screen", channel_id, "--width", "65536"}, Refused{"65536 is not in 0..=65535"}},
    {"bitrate 4294967295",
     {"start-screen", channel_id, "--bitrate-kbps", "4294967295"},
     Accepted{screen(1280, 720, 30, 4294967295u)}},
    {"bitrate 4294967296",
     {"start-screen", channel_id, "--bitrate-kbps", "4294967296"},
     Refused{"not in 0..=4294967295"}},
    {"timeout at the top of 64 bits",
     {"view-video", channel_id, "out.ts", "--max-seconds", "18446744073709551615"},
     Accepted{cmd::ViewVideo{uuid(channel_id), "out.ts", 18446744073709551615ull}}},
    {"timeout above 64 bits",
     {"view-video", channel_id, "out.ts", "--max-seconds", "18446744073709551616"},
     Refused{"invalid value '18446744073709551616'"}},
    {"max seconds defaults to 0",
     {"view-video", channel_id, "out.ts"},
     Accepted{cmd::ViewVideo{uuid(channel_id), "out.ts", 0}}},
    {"hours default", {"create-invite", server_id}, Accepted{cmd::CreateInvite{uuid(server_id), 48}}},
    {"hours 0", {"create-invite", server_id, "--hours", "0"}, Accepted{cmd::CreateInvite{uuid(server_id), 0}}},
    {"hours 65536", {"create-invite", server_id, "--hours", "65536"}, Refused{"invalid value '65536'"}},
    {"limit default", {"messages", channel_id}, Accepted{messages(50)}},
    {"limit 0", {"messages", channel_id, "--limit", "0"}, Accepted{messages(0)}},
    {"limit 256", {"messages", channel_id, "--limit", "256"}, Refused{"invalid value '256' for '--limit <LIMIT>'"}},
    {"negative limit is no value", {"messages", channel_id, "--limit", "-5"}, Refused{"a value is required"}},
    {"dm limit default", {"dm-messages", server_id}, Accepted{cmd::DmMessages{uuid(server_id), 50, std::nullopt}}},
    {"threshold default", voice_with({}), Accepted{voice(-42)}},
    {"negative threshold as the next token", voice_with({"--activation-threshold", "-42"}), Accepted{voice(-42)}},
    {"negative threshold after equals", voice_with({"--activation-threshold=-100"}), Accepted{voice(-100)}},
    {"threshold at the bottom of 32 bits", voice_with({"--activation-threshold", "-2147483648"}),
     Accepted{voice(-2147483648)}},
    {"threshold at the top of 32 bits", voice_with({"--activation-threshold", "2147483647"}),
     Accepted{voice(2147483647)}},
    {"threshold with a plus", voice_with({"--activation-threshold", "+3"}), Accepted{voice(3)}},
    {"threshold below 32 bits", voice_with({"--activation-threshold", "-3000000000"}),
     Refused{"-3000000000 is not in -2147483648..=2147483647"}},
    {"threshold above 32 bits", voice_with({"--activation-threshold", "2147483648"}), Refused{"invalid value"}},
    {"threshold far below 64 bits", voice_with({"--activation-threshold", "-99999999999999999999"}),
     Refused{"invalid value"}},
    {"hyphen word is no threshold", voice_with({"--activation-threshold", "-abc"}), Refused{"a value is required"}},
    {"negative fraction is no threshold", voice_with({"--activation-threshold", "-1.5"}),
     Refused{"a value is required"}},
    {"threshold zero", voice_with({"--activation-threshold", "0"}), Accepted{voice(0)}},
};

// The same value as `server_id` with its letters in capitals, so accepted rows can expect
// `uuid(server_id)`.
const std::string upper = "67E55044-10B1-426F-9247-BB680E5FE0C8";
// Braces and the lower-case "urn:uuid:" prefix are accepted only around the hyphenated form;
// around 32 bare digits they are refused. Hyphens must be in their places: the "out of place" text
// has the right length and digits, but its first hyphen stands one position early. The position in
// the message counts from 1, so the "g" that ends a 36-character text is reported at 36. An invite
// id is not a UUID field, hence "nope" passes there.
const std::vector<ParseCase> uuid_cases = {
    {"hyphenated lower case", {"channels", server_id}, Accepted{cmd::Channels{uuid(server_id)}}},
    {"upper case", {"channels", upper}, Accepted{cmd::Channels{uuid(server_id)}}},
    {"no hyphens", {"channels", "67e5504410b1426f9247bb680e5fe0c8"}, Accepted{cmd::Channels{uuid(server_id)}}},
    {"braces", {"channels", "{" + server_id + "}"}, Accepted{cmd::Channels{uuid(server_id)}}},
    {"urn prefix", {"channels", "urn:uuid:" + server_id}, Accepted{cmd::Channels{uuid(server_id)}}},
    {"urn prefix in capitals", {"channels", "URN:UUID:" + server_id}, Refused{"invalid value 'URN:UUID:"}},
    {"braces around 32 digits", {"channels", "{67e5504410b1426f9247bb680e5fe0c8}"}, Refused{"invalid value"}},
    {"urn prefix before 32 digits",
     {"channels", "urn:uuid:67e5504410b1426f9247bb680e5fe0c8"},
     Refused{"invalid value"}},
    {"hyphens out of place", {"channels", "67e5504-410b1-426f-9247-bb680e5fe0c8"}, Refused{"invalid value"}},
    {"one digit short", {"channels", "67e55044-10b1-426f-9247-bb680e5fe0c"}, Refused{"invalid value"}},
    {"non-hexadecimal digit",
     {"channels", "67e55044-10b1-426f-9247-bb680e5fe0cg"},
     Refused{"invalid value '67e55044-10b1-426f-9247-bb680e5fe0cg' for '<SERVER_ID>': "
             "invalid character: found `g` at 36"}},
    {"one brace only", {"channels", "{" + server_id}, Refused{"invalid value"}},
    {"attachment id must be a UUID",
     {"send", channel_id, "hi", "--attachment-id", "nope"},
     Refused{"invalid value 'nope' for '--attachment-id <ATTACHMENT_ID>'"}},
    {"before must be a UUID", {"messages", channel_id, "--before", "nope"}, Refused{"invalid value 'nope'"}},
    {"signal id must be a UUID", {"ack-signal", "nope"}, Refused{"invalid value 'nope' for '<SIGNAL_ID>'"}},
    {"invite id is free text",
     {"revoke-invite", server_id, "nope"},
     Accepted{cmd::RevokeInvite{uuid(server_id), "nope"}}},
    {"before given",
     {"messages", channel_id, "--before", upper},
     Accepted{cmd::Messages{uuid(channel_id), 50, uuid(server_id)}}},
    {"after given",
     {"watch-dm", channel_id, "--after", server_id},
     Accepted{cmd::WatchDm{uuid(channel_id), uuid(server_id)}}},
};

// Addresses must be numeric; "localhost" is refused, with or without brackets. IPv6 needs brackets
// because its own colons would hide the port: "::1:7000" is by itself a complete IPv6 address.
// Ports run from 0 to 65535 and, unlike the integer options, take no plus sign. An octet with a
// leading zero is refused, so "01" is never open to an octal reading. Numeric zones are checked in
// a test of their own below.
const std::vector<ParseCase> address_cases = {
    {"IPv4", check_with("127.0.0.1:7000"), Accepted{check(address("127.0.0.1", 7000))}},
    {"IPv6", check_with("[::1]:7000"), Accepted{check(address("::1", 7000))}},
    {"IPv6 mapped IPv4", check_with("[::ffff:192.0.2.1]:9"), Accepted{check(address("::ffff:192.0.2.1", 9))}},
    {"port 0", check_with("0.0.0.0:0"), Accepted{check(address("0.0.0.0", 0))}},
    {"port 65535", check_with("1.2.3.4:65535"), Accepted{check(address("1.2.3.4", 65535))}},
    {"host name", check_with("localhost:7000"), Refused{"invalid value 'localhost:7000' for '<PEER>'"}},
    {"no port", check_with("127.0.0.1"), Refused{"invalid socket address"}},
    {"empty port", check_with("127.0.0.1:"), Refused{"invalid socket address"}},
    {"port too large", check_with("127.0.0.1:65536"), Refused{"invalid socket address"}},
    {"signed port", check_with("127.0.0.1:+80"), Refused{"invalid socket address"}},
    {"octet too large", check_with("256.0.0.1:80"), Refused{"invalid socket address"}},
    {"octet with a leading zero", check_with("127.0.0.01:80"), Refused{"invalid socket address"}},
    {"three octets", check_with("127.0.1:80"), Refused{"invalid socket address"}},
    {"five octets", check_with("1.2.3.4.5:80"), Refused{"invalid socket address"}},
    {"IPv6 without brackets", check_with("::1:7000"), Refused{"invalid socket address"}},
    {"IPv6 with an interface name", check_with("[fe80::1%lo]:7000"), Refused{"invalid socket address"}},
    {"IPv6 with a host name", check_with("[localhost]:7000"), Refused{"invalid socket address"}},
    {"bind host name", {"p2p-watch-screen", request_id, key, "--bind", "localhost:7001"}, Refused{"'--bind <BIND>'"}},
};

const std::vector<ParseCase> boolean_and_enumeration_cases = {
    {"noise suppression false", voice_with({"--noise-suppression", "false"}), Accepted{voice(-42, false)}},
    {"noise suppression true", voice_with({"--noise-suppression=true"}), Accepted{voice(-42, true)}},
    {"noise suppression yes", voice_with({"--noise-suppression", "yes"}), Refused{"[possible values: true, false]"}},
    {"noise suppression 0", voice_with({"--noise-suppression", "0"}), Refused{"invalid value '0'"}},
    {"noise suppression in capitals", voice_with({"--noise-suppression", "True"}), Refused{"invalid value 'True'"}},
    {"noise suppression without value", voice_with({"--noise-suppression"}), Refused{"a value is required"}},
    {"policy default", receive_with({}), Accepted{policy(KeyboardAccess::Safe)}},
    {"policy custom", receive_with({"--keyboard-policy", "custom"}), Accepted{policy(KeyboardAccess::Custom)}},
    {"policy full", receive_with({"--keyboard-policy=full"}), Accepted{policy(KeyboardAccess::Full)}},
    {"policy in capitals", receive_with({"--keyboard-policy", "SAFE"}),
     Refused{
         "invalid value 'SAFE' for '--keyboard-policy <KEYBOARD_POLICY>'\n  [possible values: safe, custom, full]"}},
    {"policy capitalised", receive_with({"--keyboard-policy", "Safe"}), Refused{"invalid value 'Safe'"}},
    {"policy with a space", receive_with({"--keyboard-policy", " safe"}), Refused{"invalid value ' safe'"}},
    {"policy prefix", receive_with({"--keyboard-policy", "saf"}), Refused{"invalid value 'saf'"}},
    {"policy not UTF-8 is quoted with replacements", receive_with({"--keyboard-policy", "s\xff"}),
     Refused{"invalid value 's\xEF\xBF\xBD'"}},
    {"hotkey f12", receive_with({"--emergency-hotkey", "ctrl-alt-shift-f12"}),
     Accepted{policy(KeyboardAccess::Safe, EmergencyHotkey::CtrlAltShiftF12)}},
    {"hotkey F12", receive_with({"--emergency-hotkey", "ctrl-alt-shift-F12"}),
     Refused{"[possible values: ctrl-alt-shift-pause, ctrl-alt-shift-f12]"}},
};

// Paths and texts have opposite rules. A path may hold bytes that are not UTF-8 but must not be
// empty; a text must be valid UTF-8. Overlong forms are refused, such as C0 AF, a two-byte
// spelling of "/", and so are encoded surrogates, such as ED A0 80 for U+D800. When adding rows,
// note that a hex escape runs on as long as hex digits follow, so the next character must not be
// one, or the literal has to be split.
const std::vector<ParseCase> path_and_text_cases = {
    {"path taken unchanged",
     {"upload-media", channel_id, " a b "},
     Accepted{cmd::UploadMedia{uuid(channel_id), " a b "}}},
    {"path need not be UTF-8",
     {"upload-dm-media", channel_id, "f\xff.png"},
     Accepted{cmd::UploadDmMedia{uuid(channel_id), std::filesystem::path("f\xff.png")}}},
    {"empty path", {"upload-media", channel_id, ""}, Refused{"invalid value '' for '<FILE>'"}},
    {"empty output", {"view-video", channel_id, ""}, Refused{"'<OUTPUT>'"}},
    {"empty control file", voice_with({"--control-file="}), Refused{"'--control-file <CONTROL_FILE>'"}},
    {"text not UTF-8", {"send", channel_id, "caf\xe9"}, Refused{"invalid UTF-8 was detected"}},
    {"overlong UTF-8 refused", {"send", channel_id, "\xc0\xaf"}, Refused{"invalid UTF-8"}},
    {"surrogate in UTF-8 refused", {"send", channel_id, "\xed\xa0\x80"}, Refused{"invalid UTF-8"}},
    {"non-ASCII UTF-8 kept",
     {"send", channel_id, "caf\xc3\xa9 \xf0\x9f\x90\xa6"},
     Accepted{cmd::Send{uuid(channel_id), "caf\xc3\xa9 \xf0\x9f\x90\xa6", std::nullopt}}},
    {"stun server may be a host name",
     {"gather-candidates", "--stun-server", "stun.example:3478"},
     Accepted{cmd::GatherCandidates{"stun.example:3478"}}},
    {"stun server default",
     {"gather-candidates"},
     Accepted{cmd::GatherCandidates{std::string(build::default_stun_server)}}},
};

TEST(CommandLineValues, BoundedIntegers) {
    for (const auto& c : integer_cases) check_case(c);
}
TEST(CommandLineValues, UuidForms) {
    for (const auto& c : uuid_cases) check_case(c);
}
TEST(CommandLineValues, SocketAddresses) {
    for (const auto& c : address_cases) check_case(c);
}
TEST(CommandLineValues, BooleansAndEnumerations) {
    for (const auto& c : boolean_and_enumeration_cases) check_case(c);
}
TEST(CommandLineValues, PathsAndTexts) {
    for (const auto& c : path_and_text_cases) check_case(c);
}

// A numeric zone is accepted and must survive into the address, whereas the interface name "%lo"
// is refused in `address_cases`.
TEST(CommandLineValues, IPv6ZoneIsKept) {
    const auto outcome = parse(check_with("[fe80::1%3]:7000"));
    // Both `std::get` calls throw if the parse was refused or gave another command, which fails
    // the test. The reference points into `outcome`, so that must outlive the checks.
    const auto& command = std::get<cmd::P2pCheck>(*std::get<Args>(outcome).command);
    // `to_v6()` throws for an IPv4 address, so this line also confirms the address family.
    EXPECT_EQ(command.peer.address().to_v6().scope_id(), 3u);
    EXPECT_EQ(command.peer.port(), 7000);
}

// The written form does not depend on the form that was read: capitals, braces and bare digits all
// come out in lower case with hyphens and without braces.
TEST(UuidText, WritesLowerCaseHyphenated) {
    EXPECT_EQ(uuid(upper).to_string(), server_id);
    // Zero bytes must still be written as two digits each, or the groups would come out short.
    EXPECT_EQ(uuid("{00000000-0000-0000-0000-000000000000}").to_string(), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(uuid("ffffffffffffffffffffffffffffffff").to_string(), "ffffffff-ffff-ffff-ffff-ffffffffffff");
}

}  // namespace
}  // namespace kestrion::cli::testing
