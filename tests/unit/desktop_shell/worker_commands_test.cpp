// The desktop's worker operations against a recording spawner: what each starts, writes and stops.

#include <chrono>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "gui/desktop/voice_control_file.hpp"
#include "gui/desktop/worker_log.hpp"
#include "gui/views/input_capture.hpp"
#include "protocol/core/error.hpp"
#include "worker_fixture.hpp"

namespace kestrion::gui {
namespace {

using namespace std::chrono_literals;
using shell_testing::read_file;
using shell_testing::test_server_url;
using shell_testing::WorkerFolders;
using Strings = std::vector<std::string>;
using remote_input::Key;
namespace event = remote_input::event;

const Uuid request_id = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const std::string peer_key = "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP";

// The order of the members matters: the folders set the environment before the desktop is built,
// and the world exists before its services are handed over. Destruction runs the other way, so the
// desktop goes while its folders and fakes are still there.
struct WorkerDesktop : ::testing::Test {
    WorkerFolders folders;
    testing::FakeWorld world;
    Desktop desktop{test_server_url, SigningKey::generate(), world.services()};

    // Needs at least one spawn. It refers to the newest one, so a test that follows a process past
    // a later start keeps that process's record instead.
    const testing::FakeProcessSpawner::Spawned& last() const { return world.spawner->spawned.back(); }
    // Turns an exception into its text, so a table can compare refusals and successes alike; "no
    // error" stands for an action that returned.
    std::string error_of(const std::function<void()>& action) {
        try {
            action();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }
};

TEST_F(WorkerDesktop, MediaWorkersWriteTheirOutputToTheLogAfterAHeader) {
    auto child = desktop.launch_media_command({"watch-screen", "c"});
    ASSERT_TRUE(child);
    EXPECT_EQ(last().request.arguments, (Strings{"--server", test_server_url, "watch-screen", "c"}));
    EXPECT_EQ(last().request.stdin_mode, SpawnRequest::Stdin::null);
    EXPECT_EQ(last().request.output_file, folders.log_path());
    EXPECT_FALSE(last().request.added_environment);
    // The request carries the fake clock's time, from which the header can be made when the log is
    // opened.
    EXPECT_EQ(last().request.output_started, world.clock->wall_now()) << "the header the log gets";
    EXPECT_FALSE(std::filesystem::exists(folders.log_path())) << "opened off the frame thread, by the spawner";
}

// The device goes to the worker in an environment variable, with the blanks around it cut: "
// Monitor of Speakers " arrives as "Monitor of Speakers". A blank device is refused only when the
// arguments ask for system audio; without that flag the variable is still set, to an empty value.
TEST_F(WorkerDesktop, ScreenWorkersCarryTheTrimmedLoopbackDevice) {
    struct Case {
        const char* device;
        Strings arguments;
        const char* outcome;   // the variable's value, or the error
    };
    const Case cases[] = {
        {"  Monitor of Speakers ", {"share-desktop", "c", "--system-audio"}, "Monitor of Speakers"},
        {"   ", {"share-desktop", "c"}, ""},
        {"   ", {"share-desktop", "c", "--system-audio"}, "choose a Windows loopback audio device"},
        {"", {"p2p-share-desktop", "--system-audio"}, "choose a Windows loopback audio device"},
    };
    for (const auto& test : cases) {
        desktop.loopback_device = test.device;
        // The spawner keeps its entries from one case to the next, so a refusal is shown by this
        // count staying the same.
        const auto started = world.spawner->spawned.size();
        std::error_code ignored;
        // The error code keeps a log that is not there from throwing.
        std::filesystem::remove(folders.log_path(), ignored);
        const std::string error = error_of([&] { desktop.launch_screen_command(test.arguments); });
        if (error == "no error") {
            ASSERT_EQ(world.spawner->spawned.size(), started + 1);
            EXPECT_EQ(last().request.added_environment,
                      std::make_pair(std::string("KESTRION_WINDOWS_AUDIO_DEVICE"), std::string(test.outcome)));
        } else {
            EXPECT_EQ(error, test.outcome);
            EXPECT_EQ(world.spawner->spawned.size(), started);
            EXPECT_FALSE(std::filesystem::exists(folders.log_path())) << "nothing written";
        }
    }
}

TEST_F(WorkerDesktop, VoiceControlsAreWrittenWholeAndPrivately) {
    // Written on the call files' own thread, in the order asked.
    const auto written = [&] { ASSERT_TRUE(desktop.settings_writes.call_files->finish(60s)); };
    desktop.write_voice_controls();   // no file yet: nothing happens
    written();
    EXPECT_TRUE(std::filesystem::is_empty(folders.runtime_dir()));

    const auto control_file = voice_control_file_path(request_id);
    kestrion::testing::place_call(desktop, request_id, nullptr, control_file);
    // A link planted where the file goes is replaced, never written through.
    const auto target = folders.path() / "elsewhere";
    // The link's target does not exist, so a write that followed the link would create it, which
    // the check on the target below would show.
    std::filesystem::create_symlink(target, control_file);
    // Without push-to-talk the talking flag leaves the first line at "0 0 0"; only the volume adds
    // a line.
    desktop.talking = true;
    desktop.volumes = {{peer_key, 0.5F}};
    desktop.write_voice_controls();
    written();
    EXPECT_EQ(read_file(control_file), "0 0 0\n" + peer_key + " 0.5\nsound 0 0\n");
    // Push-to-talk: shut while the key is up, open past the voice gate while it is held.
    desktop.voice_settings.push_to_talk = true;
    desktop.talking = false;
    desktop.write_voice_controls();
    written();
    // The first six characters are the whole first line: three flags, two spaces and the line end.
    EXPECT_EQ(read_file(control_file).substr(0, 6), "1 0 0\n");
    desktop.talking = true;
    desktop.write_voice_controls();
    written();
    EXPECT_EQ(read_file(control_file).substr(0, 6), "0 0 1\n");
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::is_symlink(control_file));
    struct stat status {};
    ASSERT_EQ(::stat(control_file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The control file is the one entry expected; a temporary file left beside it would make two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folders.runtime_dir()), {}), 1) << "no leftovers";
}

// The allowed keys are split at commas, trimmed, and the empty pieces dropped: " w , ,a,, space "
// becomes "w,a,space". Each granted device adds its flag, so the mouse, not granted, has none.
TEST_F(WorkerDesktop, ControlHostCommandAndStatus) {
    desktop.keyboard_policy = "custom";
    desktop.allowed_keys = " w , ,a,, space ";
    desktop.start_control_host(request_id, peer_key, {.keyboard = true, .mouse = false, .gamepad = true});
    EXPECT_EQ(last().request.arguments,
              (Strings{"--server", test_server_url, "control-receive", request_id.to_string(), peer_key, "--bind",
                       "0.0.0.0:7000", "--timeout-seconds", "86400", "--inject", "--keyboard-policy", "custom",
                       "--keyboard", "--gamepad", "--allowed-key", "w,a,space"}));
    EXPECT_EQ(last().request.output_file, folders.log_path());
    EXPECT_EQ(desktop.status, "Remote input host listening on 0.0.0.0:7000");
    ASSERT_TRUE(desktop.control_host);

    // A second start ends the first host even when the new one is refused.
    auto first = last().record;
    // This list holds nothing but blanks around a comma, so no key is left and the start is
    // refused.
    desktop.allowed_keys = " , ";
    EXPECT_EQ(error_of([&] { desktop.start_control_host(request_id, peer_key, {}); }),
              "custom keyboard access needs at least one key");
    // The record outlives the host it came from, so the 1000 ms passed to its termination can
    // still be read here.
    EXPECT_EQ(first->terminated_with, 1000ms);
    EXPECT_FALSE(desktop.control_host);
}

// Stopping a sender first writes a release for what is held, then closes its input, then waits up
// to 1000 ms for it to end. The releases have to come before the close, as nothing can be written
// after it.
TEST_F(WorkerDesktop, SenderGetsReleaseLinesThenEndOfInput) {
    desktop.start_control_sender(request_id, peer_key, {.keyboard = true, .mouse = true, .gamepad = false});
    EXPECT_EQ(last().request.arguments, (Strings{"--server", test_server_url, "control-stream", "127.0.0.1:7000",
                                                 request_id.to_string(), peer_key}));
    EXPECT_EQ(last().request.stdin_mode, SpawnRequest::Stdin::pipe);
    EXPECT_FALSE(last().request.output_file) << "its output is discarded";
    EXPECT_EQ(desktop.status, "Direct control is active. Press Escape to stop.");
    auto record = last().record;

    desktop.send_control_event("key:a:down");
    // Held inputs are noted by hand here, since sending a raw line is separate from noting it.
    // Letters count from 0, so 0 is "a" and 22 is "w".
    desktop.held_inputs.note_sent(event::Key{Key::letter(0), true});
    desktop.held_inputs.note_sent(event::Button{0, true});
    desktop.held_inputs.note_sent(event::PadAxis{1, 900});
    desktop.stop_control_sender();
    // Releases run from the latest press back: the button was noted after the key, so it goes up
    // first. All eight axes are then put to rest though only one was noted; the triggers rest at
    // -32768, the others at 0.
    EXPECT_EQ(record->stdin_text,
              "key:a:down\nbutton:left:up\nkey:a:up\n"
              "pad-axis:lx:0\npad-axis:ly:0\npad-axis:rx:0\npad-axis:ry:0\n"
              "pad-axis:lt:-32768\npad-axis:rt:-32768\npad-axis:dpad-x:0\npad-axis:dpad-y:0\n");
    EXPECT_TRUE(record->stdin_closed);
    EXPECT_EQ(record->waited_for, 1000ms);
    EXPECT_FALSE(record->killed) << "it ended on its own at the end of its input";
    EXPECT_TRUE(desktop.held_inputs.empty());
    EXPECT_FALSE(desktop.control_sender);

    desktop.held_inputs.note_sent(event::Key{Key::letter(22), true});
    desktop.stop_control_sender();   // none running: only the set empties
    EXPECT_TRUE(desktop.held_inputs.empty());
}

TEST_F(WorkerDesktop, CapturedInputGoesToTheSenderAndWhatIsHeldIsLetGoOnEscape) {
    desktop.start_control_sender(request_id, peer_key, {.keyboard = true, .mouse = true, .gamepad = false});
    auto record = last().record;
    FrameInput input;
    // A is pressed and released within the frame, so only D and the right button are still held
    // when Escape comes. The pointer's movement is written after the frame's key and button
    // events.
    input.events = {KeyEvent{GLFW_KEY_A, InputAction::press, 0}, ButtonEvent{GLFW_MOUSE_BUTTON_RIGHT, InputAction::press, 0},
                    KeyEvent{GLFW_KEY_D, InputAction::press, 0}, KeyEvent{GLFW_KEY_A, InputAction::release, 0}};
    input.pointer_dx = 2.0F;
    capture_remote_control(desktop, input);
    EXPECT_EQ(record->stdin_text, "key:a:down\nbutton:right:down\nkey:d:down\nkey:a:up\nmove:2:0\n");

    FrameInput escape;
    escape.events = {KeyEvent{GLFW_KEY_ESCAPE, InputAction::press, 0}};
    capture_remote_control(desktop, escape);
    // The 9 skips "move:2:0\n" itself, leaving what Escape caused. Escape is not sent as a key: it
    // ends the sender, and D, pressed last, is let go first.
    EXPECT_EQ(record->stdin_text.substr(record->stdin_text.find("move:2:0\n") + 9),
              "key:d:up\nbutton:right:up\n"
              "pad-axis:lx:0\npad-axis:ly:0\npad-axis:rx:0\npad-axis:ry:0\n"
              "pad-axis:lt:-32768\npad-axis:rt:-32768\npad-axis:dpad-x:0\npad-axis:dpad-y:0\n");
    EXPECT_FALSE(desktop.control_sender);
    EXPECT_TRUE(desktop.held_inputs.empty());
    EXPECT_EQ(desktop.status, "Direct control stopped");
}

TEST_F(WorkerDesktop, SenderThatDoesNotEndIsKilledAndALostPipeStopsIt) {
    desktop.start_control_sender(request_id, peer_key, {.keyboard = true});
    auto stuck = last().record;
    // This process ignores the end of its input, so waiting is not enough and the next start has
    // to kill it. It is waited for as well, so that no ended process is left uncollected.
    stuck->exits_on_end_of_input = false;
    desktop.start_control_sender(request_id, peer_key, {.keyboard = true});   // ends the first
    EXPECT_TRUE(stuck->killed);
    EXPECT_TRUE(stuck->waited);

    auto second = last().record;
    // A failed write does not throw to the caller: the sender is dropped and the status tells the
    // user.
    second->fail_writes = true;
    desktop.send_control_event("key:w:down");
    EXPECT_FALSE(desktop.control_sender);
    EXPECT_EQ(desktop.status, "Direct control connection was lost");
}

TEST_F(WorkerDesktop, SenderNeedsTheGamePadsWhenTheyAreGranted) {
    world.gamepads->open_error = "no joystick subsystem";
    EXPECT_EQ(error_of([&] { desktop.start_control_sender(request_id, peer_key, {.gamepad = true}); }),
              "could not initialize native gamepad input: no joystick subsystem");
    // The pads are opened before the worker is started, so a failure leaves no process behind.
    EXPECT_TRUE(world.spawner->spawned.empty());
    world.gamepads->open_error.reset();
    desktop.start_control_sender(request_id, peer_key, {.gamepad = true});
    desktop.start_control_sender(request_id, peer_key, {.gamepad = true});
    EXPECT_EQ(world.gamepads->opened, 1) << "opened once, then kept";
    EXPECT_EQ(error_of([&] {
                  desktop.control_host_address = "localhost:7000";
                  // Searching backwards from position 0 can match only at the start, so 0 means
                  // the message begins with this text. "localhost:7000" is refused because it
                  // holds a name rather than a numeric address.
                  desktop.start_control_sender(request_id, peer_key, {});
              }).rfind("host address must be an IP address and port", 0),
              0u);
}

TEST_F(WorkerDesktop, DirectVideoWorkers) {
    desktop.direct_video_address = "[::]:7001";
    desktop.share_system_audio = false;
    desktop.start_p2p_video_host(request_id, peer_key);
    EXPECT_EQ(last().request.arguments,
              (Strings{"--server", test_server_url, "p2p-share-desktop", "[::]:7001", request_id.to_string(), peer_key,
                       "--width", "1280", "--height", "720", "--fps", "30", "--bitrate-kbps", "2500"}));
    // The host is started as a screen worker, so the audio variable is set even with system audio
    // off. The viewer below plays no such part and gets none.
    EXPECT_TRUE(last().request.added_environment);
    EXPECT_TRUE(desktop.direct_video && desktop.direct_video->hosting);
    EXPECT_EQ(desktop.status, "Connecting direct game stream to viewer");
    auto host = last().record;
    desktop.stop_p2p_video();
    // Unlike the control sender, which is given time to end on its own, a direct video worker is
    // killed, then waited for.
    EXPECT_TRUE(host->killed && host->waited);

    desktop.start_p2p_video_viewer(request_id, peer_key);
    EXPECT_EQ(last().request.arguments, (Strings{"--server", test_server_url, "p2p-watch-screen", request_id.to_string(),
                                                 peer_key, "--bind", "[::]:7001", "--timeout-seconds", "86400"}));
    EXPECT_FALSE(last().request.added_environment);
    EXPECT_EQ(desktop.status, "Waiting for direct game stream on [::]:7001");

    desktop.direct_video_address = "viewer.example:7001";
    // The status is emptied first, so that finding it still empty shows the refused start
    // announced nothing.
    desktop.status.reset();
    EXPECT_EQ(error_of([&] { desktop.start_p2p_video_viewer(request_id, peer_key); })
                  .rfind("viewer listen address must be an IP address and port", 0),
              0u);
    EXPECT_FALSE(desktop.status);
}

}  // namespace
}  // namespace kestrion::gui
