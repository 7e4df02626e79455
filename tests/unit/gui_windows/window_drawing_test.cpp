// What each window shows for the state it is given, drawn headless: the labels its rules allow and no
// others, and server text drawn as it is.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <GLFW/glfw3.h>

#include <stdlib.h>

#include "gui/shell/frame_events.hpp"
#include "gui/views/panels.hpp"
#include "support/gui_fakes.hpp"
#include "support/temp_home.hpp"
#include "headless_frames.hpp"
#include "sample_server.hpp"

namespace kestrion::gui {
namespace {

// Draws the window functions headless against a hand-filled `Desktop` and searches the text of the
// drawn frames for labels that must or must not be there. The fixture builds the desktop over a
// fake world with a server already selected; a test changes its fields, calls `shown` and checks
// the returned text. Desktop and frames live for a whole test, so state set for one step carries
// into the next and the order of steps matters. Some tests also check what drawing leaves behind:
// volumes, permission choices, the call's control file and the size of the draw lists.
const Uuid room = *Uuid::parse("00000000-0000-4000-8000-000000000002");
const Uuid elsewhere = *Uuid::parse("00000000-0000-4000-8000-000000000003");
const Uuid request_a = *Uuid::parse("00000000-0000-4000-8000-00000000000a");
const Uuid request_b = *Uuid::parse("00000000-0000-4000-8000-00000000000b");

protocol::Member member(std::string key, std::string name, std::string role, bool online = true) {
    protocol::Member result;
    result.public_key = std::move(key);
    result.display_name = std::move(name);
    result.role = std::move(role);
    result.online = online;
    return result;
}

class WindowDrawing : public ::testing::Test {
protected:
    // The configuration folder is redirected before the desktop is built, so a path resolved from
    // that variable from then on lands in the temporary home. The signing key is new on each run,
    // which is why tests compare against `me` and not a literal key.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", home.config_home().c_str(), 1);
        desktop = std::make_unique<Desktop>("http://127.0.0.1:9", SigningKey::generate(), world.services());
        me = desktop->own_public_key();
        desktop->selected_server = lab;
    }

    // Replaces the whole list with one entry, so repeated calls do not pile up. The entry carries
    // the id that `SetUp` selected, which is what lets a window find the role for the selected
    // server.
    void set_role(const std::string& role) { desktop->servers = {{lab, "Lab", role, "Me"}}; }

    // Takes a plain function pointer, so a test names the window and gets its text back.
    // `frames.services()` hands out the same object by reference, so an input a test sets on it is
    // still there for later draws.
    std::string shown(void (*window)(Desktop&, ViewServices&)) {
        return frames.settle([&] { window(*desktop, frames.services()); });
    }

    testing::TempHome home;
    testing::FakeWorld world;
    testing::HeadlessFrames frames;
    // A pointer, because it can be built only once `SetUp` has set the environment. Declared after
    // `home`, `world` and `frames`, it is destroyed before them, so the services it was built from
    // outlive it.
    std::unique_ptr<Desktop> desktop;
    std::string me;
};

// Searches for a case-sensitive substring, so a label also counts as shown when it is part of a
// longer one. The text expression is evaluated once, so passing a `shown(...)` call draws once.
// The macro ends in a stream, so a caller can append its own message with `<<`.
#define EXPECT_SHOWN(text, label) EXPECT_NE((text).find(label), std::string::npos) << "missing " << (label)

// A wrapped text is drawn a word at a time, which the toolkit's log sets two blanks apart.
std::string single_spaced(std::string text) {
    // The predicate holds only for two blanks, so runs of blanks shrink to one while doubled
    // letters stay: "You  are  in  Lounge" becomes "You are in Lounge".
    text.erase(std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; }), text.end());
    return text;
}
// Being a substring search, this also fails when the label is contained in another text that is
// allowed, so the label must be distinct enough. Case helps here: "Reconnecting…" does not contain
// "Connected" or "Connecting…".
#define EXPECT_HIDDEN(text, label) EXPECT_EQ((text).find(label), std::string::npos) << "unexpected " << (label)

TEST_F(WindowDrawing, ServerSettingsByRole) {
    desktop->server_settings_open = true;
    // The other two channels are copies of this one, so they differ from it only in name and kind.
    protocol::Channel voice;
    voice.id = room;
    voice.name = "hangout";
    voice.kind = "voice";
    protocol::Channel chat = voice;
    chat.name = "chat";
    chat.kind = "text";
    protocol::Channel odd = voice;
    odd.name = "stage";
    // The kind is compared exactly: "Voice" with a capital is not a voice channel, so it is listed
    // as "# stage" and not with the voice mark.
    odd.kind = "Voice";
    desktop->channels = {voice, chat, odd};
    desktop->created_invite = "kestrion://join/abc";

    // These labels appear together or not at all, depending on whether the role manages. "Delete"
    // is the button beside a channel and also the start of "Delete server"; for an admin the first
    // is shown while the second must be absent.
    const char* managing[] = {"Server name", "Rename", "Invite a friend", "Create 48-hour invite",
                              "kestrion://join/abc", "Copy", "Create channel", "Channels",
                              "◉ hangout", "# chat", "# stage", "Delete"};
    struct Case {
        const char* role;
        bool manages;
        bool owner;
    };
    // Managing and owning are separate rights: an admin has the first without the second. "Owner"
    // with a capital is an unknown role and gets no more than a member, though the role line still
    // prints it as given.
    for (const Case c : {Case{"owner", true, true}, Case{"admin", true, false}, Case{"member", false, false},
                         Case{"Owner", false, false}}) {
        set_role(c.role);
        const std::string text = shown(server_settings_window);
        EXPECT_SHOWN(text, std::string("Your role: ") + c.role);
        EXPECT_SHOWN(text, "Members");
        EXPECT_SHOWN(text, "Remote control");
        for (const char* label : managing) {
            if (c.manages) {
                EXPECT_SHOWN(text, label) << c.role;
            } else {
                EXPECT_HIDDEN(text, label) << c.role;
            }
        }
        if (c.manages) {
            EXPECT_HIDDEN(text, "Only owners and admins can manage channels and invites.");
        } else {
            EXPECT_SHOWN(text, "Only owners and admins can manage channels and invites.");
        }
        if (c.owner) {
            EXPECT_SHOWN(text, "Delete server");
        } else {
            EXPECT_HIDDEN(text, "Delete server");
        }
    }

    // A server missing from the list reads as member; without a server the window is not drawn.
    desktop->servers.clear();
    EXPECT_SHOWN(shown(server_settings_window), "Your role: member");
    // `server_settings_open` is still true here, so the missing selection alone keeps the window
    // away.
    desktop->selected_server.reset();
    EXPECT_HIDDEN(shown(server_settings_window), "Your role");
}

TEST_F(WindowDrawing, MembersOfferOnlyWhatTheRulesAllow) {
    desktop->members_open = true;
    // The list holds the own row, an owner who is offline and a plain member. The last name
    // carries printf and brace placeholders, which would be altered or read missing arguments if
    // it were ever used as a format.
    desktop->members = {member(me, "Me myself", "admin"), member("owner-key", "Olga", "owner", false),
                        member("other-key", "100%s %n {}", "member")};
    set_role("admin");
    std::string text = shown(members_window);
    EXPECT_SHOWN(text, "Me myself");
    EXPECT_SHOWN(text, "Olga");
    EXPECT_SHOWN(text, "100%s %n {}");   // drawn as it is, not as a format
    EXPECT_SHOWN(text, "Message");
    EXPECT_SHOWN(text, "Make admin");
    EXPECT_SHOWN(text, "Kick");
    EXPECT_SHOWN(text, "Ban");
    // The only admin listed is the user's own row, and that row must not offer to take the role
    // away.
    EXPECT_HIDDEN(text, "Remove admin");

    // The rights come from the role in the server list, not from the own row, which still says
    // "admin": changing the former alone removes the buttons. Messaging needs no right and stays.
    set_role("member");
    text = shown(members_window);
    EXPECT_SHOWN(text, "Message");
    EXPECT_HIDDEN(text, "Make admin");
    EXPECT_HIDDEN(text, "Kick");

    desktop->members_open = false;
    EXPECT_HIDDEN(shown(members_window), "Olga");
}

TEST_F(WindowDrawing, AddServerModes) {
    desktop->add_server_mode = "join";
    std::string text = shown(add_server_window);
    EXPECT_SHOWN(text, "Invite code or link");
    EXPECT_SHOWN(text, "Your display name");
    EXPECT_SHOWN(text, "Join");
    EXPECT_SHOWN(text, "Cancel");
    // The mode word alone picks the form. The test sets no open flag for this window, and
    // switching the word swaps the invite field for the server name.
    desktop->add_server_mode = "create";
    text = shown(add_server_window);
    EXPECT_SHOWN(text, "Server name");
    EXPECT_SHOWN(text, "Create");
    EXPECT_HIDDEN(text, "Invite code or link");
}

// One call is followed through its life, so each step builds on the last: not joined, connected,
// reconnecting, a new call, waiting for keys, then the window turned to another channel.
TEST_F(WindowDrawing, VoiceWindowJoinedAndNot) {
    desktop->voice_window_open = true;
    desktop->voice_channel = room;
    std::string text = shown(voice_window);
    EXPECT_SHOWN(text, "Join to see participants in this voice channel.");
    EXPECT_SHOWN(text, "Join voice");
    EXPECT_SHOWN(text, "Screen sharing…");
    EXPECT_HIDDEN(text, "Leave voice");

    kestrion::testing::connected_call(*desktop, room);
    protocol::VoiceParticipant ana;
    ana.public_key = "ana-key";
    ana.display_name = "Ana";
    ana.muted = true;
    // Copied from Ana, so Bo is both muted and deafened. The text expected below is "Bo ·
    // deafened": being deafened wins over being muted.
    protocol::VoiceParticipant bo = ana;
    bo.public_key = "bo-key";
    bo.display_name = "Bo";
    bo.deafened = true;
    // Also copied from Ana, with muted switched off again: no flag is left, which reads as
    // "listening".
    protocol::VoiceParticipant cy = ana;
    cy.public_key = "cy-key";
    cy.display_name = "Cy";
    cy.muted = false;
    // A share's membership is no call: its sharer hears nothing.
    protocol::VoiceParticipant di = cy;
    di.public_key = "di-key";
    di.display_name = "Di";
    di.screen_sharing = true;
    desktop->voice_participants = {ana, bo, cy, di};
    // Set before the participants are first drawn, to tell a volume the user chose from one that
    // drawing fills in.
    desktop->volumes["cy-key"] = 0.5f;
    text = shown(voice_window);
    EXPECT_SHOWN(text, "Connected · 4 participant(s)");
    EXPECT_SHOWN(text, "Ana · muted");
    EXPECT_SHOWN(text, "Bo · deafened");
    EXPECT_SHOWN(text, "Cy · listening");
    EXPECT_SHOWN(text, "Di · sharing");
    EXPECT_HIDDEN(text, "Di · listening");
    for (const char* label : {"Mute", "Deafen", "Soundboard", "Air horn", "Applause", "Alert", "Leave voice",
                              "Sent through the encrypted voice channel.", "Screen sharing…"}) {
        EXPECT_SHOWN(text, label);
    }
    // First shown at full volume; a volume set before stays.
    EXPECT_EQ(desktop->volumes.at("ana-key"), 1.0f);
    EXPECT_EQ(desktop->volumes.at("bo-key"), 1.0f);
    EXPECT_EQ(desktop->volumes.at("cy-key"), 0.5f);

    // Connected only while the call can carry sound, as its worker reports; joined, with "Leave voice",
    // from the worker's start.
    const auto now = desktop->services.clock->now();
    // The report is handed to the call directly in place of a running worker. It is stamped with
    // the time of the desktop's own clock, the one its services supply, so the test does not
    // depend on the system clock.
    desktop->own_call->beat.saw(audio::VoiceCallStatus{audio::VoiceCallStage::reconnecting, 2}, now);
    text = shown(voice_window);
    EXPECT_SHOWN(text, "Reconnecting…");
    EXPECT_HIDDEN(text, "Connected");
    EXPECT_SHOWN(text, "Leave voice");
    // A call placed anew has had no report yet, unlike the one set up by `connected_call`. That is
    // the state right after a worker starts.
    testing::place_call(*desktop, room, std::make_unique<testing::FakeChild>(1, std::make_shared<testing::FakeChild::Record>()));
    // The first turn has no stage and sends no report; the second reports connecting. Both must
    // read the same, so the user sees no change between the start of the worker and its first
    // word.
    for (const auto stage : {std::optional<audio::VoiceCallStage>{}, std::optional(audio::VoiceCallStage::connecting)}) {
        if (stage) desktop->own_call->beat.saw(audio::VoiceCallStatus{*stage, 3}, now);
        text = shown(voice_window);
        EXPECT_SHOWN(text, "Connecting…");
        EXPECT_HIDDEN(text, "Connected");
        EXPECT_SHOWN(text, "Leave voice");
        EXPECT_HIDDEN(text, "Join voice");
    }
    // The first member, whom the call asks for the key, has not answered: named while it is listed.
    desktop->own_call->beat.saw(audio::VoiceCallStatus{audio::VoiceCallStage::waiting_for_keys, 4}, now);
    // Ana stays first in the list, and it is the first entry that the waiting text names.
    desktop->voice_participants = {ana, bo};
    text = shown(voice_window);
    EXPECT_SHOWN(text, "Waiting for Ana's keys…");
    EXPECT_HIDDEN(text, "Connecting…");
    // The last report still says waiting for keys, but with nobody listed there is no name to put
    // in, so the text falls back to "Connecting…".
    desktop->voice_participants.clear();
    EXPECT_SHOWN(shown(voice_window), "Connecting…");

    // The window turned to another voice channel while the call goes on: it says where the call is and
    // ends it there, beside the offer to join this one.
    desktop->channels = {{room, "Lounge", "voice", 0}, {elsewhere, "Stage", "voice", 0}};
    desktop->voice_channel = elsewhere;
    // The sentence about the other channel is wrapped, so the blanks are collapsed before the
    // search. The name "Lounge" comes from the channel list, looked up by the id of the channel
    // the call is in.
    text = single_spaced(shown(voice_window));
    EXPECT_SHOWN(text, "Join voice");
    EXPECT_SHOWN(text, "You are in voice in Lounge.");
    EXPECT_SHOWN(text, "Leave voice");

    // The window flag and the call are both still there; without a channel of its own the window
    // is not drawn.
    desktop->voice_channel.reset();
    EXPECT_HIDDEN(shown(voice_window), "Leave voice");
}

// With push-to-talk on, the key still held as the window closes counts as let go: the control file says
// muted and no longer transmit, and a frame without the window keeps it so.
TEST_F(WindowDrawing, PushToTalkHeldAsTheVoiceWindowClosesStopsSending) {
    const std::filesystem::path control_file = home.path() / "call.state";
    // The setting names the key as text, "V", while the input below uses GLFW's key code. The two
    // must mean the same key, or the first check would find nothing being sent.
    desktop->voice_settings.push_to_talk = true;
    desktop->voice_settings.push_to_talk_key = "V";
    testing::place_call(*desktop, room, std::make_unique<testing::FakeChild>(1, std::make_shared<testing::FakeChild::Record>()),
                        control_file);
    desktop->voice_window_open = true;
    desktop->voice_channel = room;
    // The services keep only a pointer to this, so it must live as long as windows are drawn. The
    // key stays down to the end of the test: only the closing of the window can stop the sending.
    FrameInput held;
    held.keys_down.set(GLFW_KEY_V);
    frames.services().input = &held;
    // The files are confirmed written before the read, so the line belongs to the frame just
    // drawn. A missing file gives an empty line and so a failed comparison, not a crash.
    const auto first_line = [&] {
        EXPECT_TRUE(kestrion::testing::call_files_written(*desktop));
        std::ifstream file(control_file);
        std::string line;
        std::getline(file, line);
        return line;
    };
    shown(voice_window);
    // The first digit is muted and the last is transmit. "0 0 1" is unmuted and sending; after the
    // window closes the line must turn to "1 0 0".
    EXPECT_EQ(first_line(), "0 0 1") << "held while the window shows";
    desktop->voice_window_open = false;
    // The first frame is the one that notices the closing; the second shows that the still pressed
    // key does not start sending again.
    for (int frame = 0; frame < 2; ++frame) {
        shown(voice_window);
        EXPECT_FALSE(desktop->talking);
        EXPECT_EQ(first_line(), "1 0 0") << "let go with the window closed";
    }
}

TEST_F(WindowDrawing, ScreenSharingShowsTheDeviceOnlyWithSystemAudio) {
    desktop->screen_window_open = true;
    desktop->screen_channel = room;
    std::string text = shown(screen_share_window);
    // All quality and frame rate choices are visible at once. The test sets no bitrate, so "2500
    // kbps" is what a new desktop starts with.
    for (const char* label : {"Share the primary monitor with everyone in this voice channel.", "Quality", "360p",
                              "480p", "720p", "Frame rate", "15 FPS", "30 FPS", "60 FPS", "2500 kbps", "Bitrate",
                              "Include system audio", "Uses the platform capture backend and low-latency H.264 encoder.",
                              "Share my screen", "Watch current share"}) {
        EXPECT_SHOWN(text, label);
    }
    EXPECT_HIDDEN(text, "Loopback device");
    EXPECT_HIDDEN(text, "Stop sharing");

    desktop->share_system_audio = true;
    auto record = std::make_shared<testing::FakeChild::Record>();
    // Holding a worker is what turns "Share my screen" into "Stop sharing". The record is shared
    // with the fake child, so the test can still end the process after giving the handle away.
    desktop->screen_share_worker = std::make_unique<testing::FakeChild>(1, record);
    text = shown(screen_share_window);
    EXPECT_SHOWN(text, "Loopback device");
    EXPECT_SHOWN(text, "Use the name shown by FFmpeg's DirectShow audio-device list, commonly Stereo Mix.");
    EXPECT_SHOWN(text, "Stop sharing");
    EXPECT_HIDDEN(text, "Share my screen");

    // Without a channel the window is not drawn; an ended share is the frame's to notice, open or not.
    record->running = false;
    desktop->screen_channel.reset();
    EXPECT_HIDDEN(shown(screen_share_window), "Quality");
    // Drawing this window must leave even an ended worker in place; otherwise the code that
    // watches for the end would find nothing to report.
    EXPECT_TRUE(desktop->screen_share_worker);

    // With the call in another channel the share would be elsewhere than the call: the window says so.
    desktop->screen_share_worker.reset();
    desktop->screen_channel = room;
    // A call in a channel other than `room`, the one the window shows. Sharing is still offered,
    // with the notice beside it.
    testing::connected_call(*desktop, *Uuid::parse("00000000-0000-4000-8000-0000000000e2"));
    text = shown(screen_share_window);
    EXPECT_SHOWN(text, "Share my screen");
    EXPECT_SHOWN(text, "Your voice call is in another channel: join this one to share your screen here.");
    testing::connected_call(*desktop, room);
    EXPECT_HIDDEN(shown(screen_share_window), "Your voice call is in another channel");
}

TEST_F(WindowDrawing, RemoteControlPeopleAndRequests) {
    desktop->control_window_open = true;
    // The list holds only the user, who cannot be invited, so it counts as having no people: the
    // hint to open Members is shown and the own name is not.
    desktop->members = {member(me, "Me myself", "member")};
    std::string text = shown(control_window);
    EXPECT_SHOWN(text, "Control starts only after the host explicitly approves it.");
    EXPECT_SHOWN(text, "Open Members once to load people you can invite.");
    EXPECT_SHOWN(text, "Refresh");
    EXPECT_SHOWN(text, "Emergency stop all");
    EXPECT_HIDDEN(text, "Me myself");
    EXPECT_HIDDEN(text, "Listen on");        // both sections start closed
    EXPECT_HIDDEN(text, "Viewer address");

    desktop->members.push_back(member("gus-key", "Gus", "member"));
    protocol::RemoteAccessRequest incoming;
    incoming.id = request_a;
    incoming.requester_key = "gus-key";
    incoming.requester_name = "Gus";
    incoming.recipient_key = me;
    incoming.recipient_name = "Me myself";
    // The three flags are keyboard, mouse and gamepad in that order, so this reads "keyboard,
    // mouse".
    incoming.requested = {true, true, false};
    incoming.status = "pending";
    protocol::RemoteAccessRequest outgoing;
    outgoing.id = request_b;
    outgoing.requester_key = me;
    outgoing.requester_name = "Me myself";
    outgoing.recipient_key = "gus-key";
    outgoing.recipient_name = "Gus";
    outgoing.requested = {true, false, false};
    // Differs from what was requested on purpose: an accepted request lists what was granted, so
    // the text is "gamepad · accepted" and not "keyboard · accepted".
    outgoing.granted = protocol::ControlPermissions{false, false, true};
    outgoing.status = "accepted";
    desktop->control_requests = {incoming, outgoing};
    text = shown(control_window);
    EXPECT_HIDDEN(text, "Open Members once");
    EXPECT_SHOWN(text, "Gus");
    EXPECT_SHOWN(text, "Request control");
    EXPECT_SHOWN(text, "Gus wants access to this computer");
    EXPECT_SHOWN(text, "keyboard, mouse · pending");
    EXPECT_SHOWN(text, "Accept selected");
    EXPECT_SHOWN(text, "Reject");
    EXPECT_SHOWN(text, "Your request to Gus");
    EXPECT_SHOWN(text, "gamepad · accepted");
    EXPECT_SHOWN(text, "End session");
    EXPECT_SHOWN(text, "Find host automatically");
    EXPECT_SHOWN(text, "Start controlling");
    EXPECT_SHOWN(text, "Watch host game stream");
    // The accepted request is one this user sent, so this side controls and does not host. The
    // incoming one is still pending and offers no host to start either.
    EXPECT_HIDDEN(text, "Start input host");
    // The host's choice starts from what was asked.
    ASSERT_TRUE(desktop->permission_edits.contains(request_a));
    // The assertion above stops the test if drawing made no entry, as `at` would throw. An entry
    // is made for the incoming request, where this user decides; the outgoing one gets none.
    EXPECT_TRUE(desktop->permission_edits.at(request_a).mouse);
    EXPECT_FALSE(desktop->permission_edits.contains(request_b));

    // Without a server: no refresh row, and no direct-address button.
    desktop->selected_server.reset();
    text = shown(control_window);
    EXPECT_HIDDEN(text, "Emergency stop all");
    EXPECT_HIDDEN(text, "Find host automatically");
}

TEST_F(WindowDrawing, HostSafetySettingsFollowThePolicyWord) {
    desktop->control_window_open = true;
    // Both sections opened as a click on their headers would, in a frame of their own: ImGui's log
    // leaves out what a second Begin of the same window adds.
    frames.draw([&] {
        ImGui::SetNextWindowSize(ImVec2(900.0f, 780.0f));
        // The title must match the one the real window uses: ImGui derives a window's identity
        // from it, and the open state of the sections is stored per window.
        ImGui::Begin("Remote control");
        // `GetID` is called between Begin and End, so the label is hashed under this window's id,
        // as it is when the header itself is drawn. The value 1 means open.
        ImGui::GetStateStorage()->SetInt(ImGui::GetID("Host safety settings"), 1);
        ImGui::GetStateStorage()->SetInt(ImGui::GetID("Direct game stream"), 1);
        ImGui::End();
    });
    const auto with_sections_open = [&] { control_window(*desktop, frames.services()); };
    struct Case {
        const char* policy;
        bool allow_enter;
        bool allowed_keys;
    };
    // The policy word is compared exactly. "safe" brings the Enter option and "custom" the key
    // list; "full" and the capitalised "Safe" bring neither.
    for (const Case c : {Case{"safe", true, false}, Case{"custom", false, true}, Case{"full", false, false},
                         Case{"Safe", false, false}}) {
        desktop->keyboard_policy = c.policy;
        const std::string text = frames.settle(with_sections_open);
        EXPECT_SHOWN(text, "Listen on");
        EXPECT_SHOWN(text, "Keyboard access");
        EXPECT_SHOWN(text, std::string(c.policy));   // the closed face shows the stored word
        EXPECT_SHOWN(text, "The global emergency-stop shortcut is Ctrl+Alt+Shift+Pause.");
        EXPECT_SHOWN(text, "Viewer address");
        EXPECT_SHOWN(single_spaced(text), "The viewer listens on this UDP address.");
        // Comparing the two booleans checks both directions at once: under "safe" the option must
        // be there, under the other words it must not.
        EXPECT_EQ(text.find("Allow Enter") != std::string::npos, c.allow_enter) << c.policy;
        EXPECT_EQ(text.find("Allowed keys") != std::string::npos, c.allowed_keys) << c.policy;
        EXPECT_EQ(text.find("Comma-separated, for example: w,a,s,d,space,enter") != std::string::npos,
                  c.allowed_keys);
    }
}

// A server may pass on names of any length. Every window showing names of a megabyte in one word (and
// the rename field and the invite holding one) draws only what shows, far inside the 65,536 vertices
// a draw list with 16-bit indices holds.
TEST_F(WindowDrawing, NamesOfAnyLengthDrawOnlyWhatShows) {
    // That is 1,048,576 letters without a blank, so there is nowhere to wrap. At four vertices a
    // letter, drawing one such name whole would take over four million vertices.
    const std::string word(1 << 20, 'w');
    set_role("owner");
    // Needs the entry that `set_role` has just made. The owner role matters too, as it brings out
    // the rename field, the invite and the channel list.
    desktop->servers.front().name = word;
    desktop->server_name_input = word;
    desktop->created_invite = word;
    protocol::Channel chat;
    chat.id = room;
    chat.name = word;
    chat.kind = "text";
    desktop->channels = {chat};
    desktop->members = {member(me, word, "owner"), member("other-key", word, "member")};
    protocol::VoiceParticipant someone;
    someone.public_key = "other-key";
    someone.display_name = word;
    desktop->voice_participants = {someone};
    desktop->voice_channel = room;
    kestrion::testing::connected_call(*desktop, room);
    desktop->server_settings_open = desktop->members_open = desktop->control_window_open = true;
    desktop->voice_window_open = true;
    for (const auto window : {server_settings_window, members_window, control_window, voice_window}) {
        frames.settle([&] { window(*desktop, frames.services()); });
        const auto* data = ImGui::GetDrawData();
        // The limit is 32,768, half of what 16-bit indices reach, and is checked per draw list
        // because indices count within one list. The draw data belongs to the last frame, so it is
        // read before the next window is drawn.
        for (int index = 0; index < data->CmdListsCount; ++index) EXPECT_LT(data->CmdLists[index]->VtxBuffer.Size, 1 << 15);
    }
}

}  // namespace
}  // namespace kestrion::gui
