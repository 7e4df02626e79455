// The helpers other integration tests stand on: the test server fixture, the kestrion runner and
// the child-process wrapper.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_server.hpp"

namespace kestrion::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A one-line HTTP GET made by a child, so this test needs no HTTP client of its own.
std::vector<std::string> python_get(const std::string& url) {
    // The URL travels as an argument, so it needs no quoting inside the script. `urlopen` raises
    // on error statuses; catching that prints them in the same "status body" form as a success.
    // Other failures, such as a refused connection, print nothing on stdout.
    return {test_python(), "-c",
            "import sys, urllib.request, urllib.error\n"
            "try:\n"
            "    reply = urllib.request.urlopen(sys.argv[1])\n"
            "    print(reply.status, reply.read().decode())\n"
            "except urllib.error.HTTPError as error:\n"
            "    print(error.code, error.read().decode())\n",
            url};
}

// A child that prints nothing within ten seconds yields "<no output>", which then shows up in the
// failed comparison. The exit status is not looked at.
std::string first_line_of(const std::vector<std::string>& command) {
    Subprocess child(command, SpawnOptions{environment_with({}), false, false});
    auto line = child.read_line(seconds(10));
    child.wait(seconds(10));
    return line.value_or("<no output>");
}

TEST(TestServerFixture, ServesOnLoopbackAndLogsEachRequest) {
    TestServer server;
    EXPECT_EQ(server.base_url(), "http://127.0.0.1:" + std::to_string(server.port()));
    auto line = first_line_of(python_get(server.base_url() + "/api/v1/info?probe=1"));
    EXPECT_TRUE(line.starts_with("200 ")) << line;

    auto logged = server.requests();
    // Exactly one entry also means that starting the fixture leaves no trace in the log. The
    // assertion guards the indexing below.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["method"], "GET");
    EXPECT_EQ(logged[0]["path"], "/api/v1/info");
    EXPECT_EQ(logged[0]["query"], "probe=1");
    EXPECT_EQ(logged[0]["signature"], "unsigned");
    EXPECT_EQ(logged[0]["status"], 200);
}

TEST(TestServerFixture, FaultsReplaceRepliesUntilCleared) {
    TestServer server;
    // The fault's status and body come back through the script's error branch as "418 teapot".
    server.set_faults(nlohmann::json::array(
        {{{"method", "GET"}, {"path", "/api/v1/info"}, {"status", 418}, {"body", "teapot"}}}));
    EXPECT_EQ(first_line_of(python_get(server.base_url() + "/api/v1/info")), "418 teapot");
    // An empty list removes the fault, and the same URL gets the server's own reply again.
    server.set_faults(nlohmann::json::array());
    EXPECT_TRUE(first_line_of(python_get(server.base_url() + "/api/v1/info")).starts_with("200 "));
}

TEST(TestServerFixture, StopsItsProcessWhenDropped) {
    int port = 0;
    {
        // The inner scope destroys the server before the probe runs; only the port number outlives
        // it.
        TestServer server;
        port = server.port();
    }
    // The script prints a word either way, so a probe that fails to run gives "<no output>" and
    // cannot pass for "closed". A refused connect and one that takes over 2 seconds both count as
    // closed.
    auto line = first_line_of({test_python(), "-c",
                               "import socket, sys\n"
                               "try:\n"
                               "    socket.create_connection(('127.0.0.1', int(sys.argv[1])), 2)\n"
                               "    print('open')\n"
                               "except OSError:\n"
                               "    print('closed')\n",
                               std::to_string(port)});
    EXPECT_EQ(line, "closed");
}

TEST(KestrionRunner, RunsTheBinaryInItsOwnHome) {
    TempHome home;
    // The version text is matched anywhere in the output, so the literal below has to change along
    // with the binary's version.
    auto version = run_kestrion({"--version"}, {.home = &home});
    EXPECT_EQ(version.exit_status, 0) << version.stderr_text;
    EXPECT_FALSE(version.timed_out);
    EXPECT_NE(version.stdout_text.find("0.4.11"), std::string::npos) << version.stdout_text;
    // Version output ends the run before the identity step, so the home stays empty.
    EXPECT_FALSE(std::filesystem::exists(home.identity_path()));

    // A usage error has its own exit status, 2, and explains itself on stderr.
    auto usage = run_kestrion({"no-such-subcommand"}, {.home = &home});
    EXPECT_EQ(usage.exit_status, 2);
    EXPECT_FALSE(usage.stderr_text.empty());
}

TEST(KestrionRunner, NamesTheIdentityTheClientCreated) {
    TempHome home;
    // Any subcommand past the parser creates the identity, whatever happens after.
    run_kestrion({"servers"}, {.home = &home, .server = "http://127.0.0.1:9"});
    // Asserted, not just expected, because the script below opens this file.
    ASSERT_TRUE(std::filesystem::exists(home.identity_path()));
    // Derived again by python3-nacl from the seed in the file.
    auto expected = first_line_of(
        {test_python(), "-c",
         "import base64, json, sys, nacl.signing\n"
         "seed = json.load(open(sys.argv[1]))['secret']\n"
         "seed = base64.urlsafe_b64decode(seed + '=')\n"
         "key = bytes(nacl.signing.SigningKey(seed).verify_key)\n"
         "print(base64.urlsafe_b64encode(key).rstrip(b'=').decode())\n",
         home.identity_path().string()});
    // An Ed25519 seed is 32 bytes, which is 43 characters of unpadded base64; the script adds one
    // "=" to reach 44, a multiple of four. It strips the padding from the derived key again, so
    // the compared text is unpadded.
    EXPECT_EQ(home.public_key_text(), expected);
}

// A child ended by a signal reports 128 plus the signal's number, as shells do: 143 for SIGTERM
// (15) and 137 for SIGKILL (9). A `signal_to_send` of 0 means the script ends by itself.
TEST(SubprocessWrapper, ExitStatusesOfNormalEndsAndSignals) {
    struct Case {
        const char* script;
        int signal_to_send;
        int expected;
    };
    const Case cases[] = {
        {"exit 0", 0, 0},
        {"exit 3", 0, 3},
        {"echo ready; sleep 30", SIGTERM, 128 + SIGTERM},
        {"echo ready; sleep 30", SIGKILL, 128 + SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Subprocess child({"/bin/sh", "-c", c.script}, SpawnOptions{environment_with({}), false, false});
        if (c.signal_to_send != 0) {
            // Waiting for "ready" makes sure the shell is running the script before the signal
            // goes out. The 30-second sleep outlasts the 5-second wait, so an end within that time
            // comes from the signal.
            ASSERT_EQ(child.read_line(seconds(5)), "ready");
            child.send_signal(c.signal_to_send);
        }
        EXPECT_EQ(child.wait(seconds(5)), c.expected);
    }
}

TEST(SubprocessWrapper, ReadsLinesWithTimeOutsAndKeepsAPartialLastLine) {
    // The one-second pause separates the first two lines, and "three" has no newline, so only the
    // end of the output can complete it.
    Subprocess child({"/bin/sh", "-c", "echo one; sleep 1; printf 'two\\nthree'; echo err >&2"},
                     SpawnOptions{environment_with({}), false, false});
    EXPECT_EQ(child.read_line(seconds(5)), "one");
    // 100 ms falls inside the pause, so this read times out. It must lose nothing: the next read
    // still gets "two".
    EXPECT_EQ(child.read_line(milliseconds(100)), std::nullopt);
    EXPECT_EQ(child.read_line(seconds(5)), "two");
    EXPECT_EQ(child.read_line(seconds(5)), "three");
    // The output has ended and the partial line was already handed out, so it must not come back a
    // second time.
    EXPECT_EQ(child.read_line(seconds(1)), std::nullopt);
    // Stderr is read apart from stdout, and its line is still there after stdout has been read to
    // the end.
    EXPECT_EQ(child.read_stderr_line(seconds(5)), "err");
    EXPECT_EQ(child.wait(seconds(5)), 0);
}

TEST(SubprocessWrapper, PassesStdinAndTheGivenEnvironment) {
    // The echoed line joins both inputs, so one comparison checks them together. The first `true`
    // in the options goes with writing to stdin; the children that are sent no input have `false`
    // there.
    Subprocess child({"/bin/sh", "-c", "read line; echo \"$line $KESTRION_TEST_VALUE\""},
                     SpawnOptions{environment_with({{"KESTRION_TEST_VALUE", "env"}}), true, false});
    child.write_stdin("stdin\n");
    child.close_stdin();
    EXPECT_EQ(child.read_line(seconds(5)), "stdin env");
    EXPECT_EQ(child.wait(seconds(5)), 0);
}

}  // namespace
}  // namespace kestrion::testing
