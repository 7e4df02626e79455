// Switching server as a user does, with the pointer on the rail, frame by frame with the real fonts and
// theme: what was loaded for the first server is neither shown nor acted on under the second, and a
// late list of the first is dropped.
#include <gtest/gtest.h>

#include "gui/views/panels.hpp"
#include "support/desktop_frames.hpp"

namespace kestrion::gui {
namespace {

using kestrion::testing::DesktopFrames;

const Uuid alpha = *Uuid::parse("00000000-0000-4000-8000-000000000001");
const Uuid beta = *Uuid::parse("00000000-0000-4000-8000-000000000002");
const Uuid alpha_channel = *Uuid::parse("00000000-0000-4000-8000-000000000011");
const Uuid alpha_request = *Uuid::parse("00000000-0000-4000-8000-000000000021");

// The server buttons are in the rail's middle column, below its logo.
const ImVec2 rail_top{38, 20};
const ImVec2 rail_bottom{38, 400};

constexpr const char* alpha_member = "Zed of Alpha";
constexpr const char* alpha_requester = "Quentin of Alpha";
constexpr const char* alpha_invite = "https://example.org/invite/alpha-only";
constexpr const char* alpha_channel_name = "alpha-general";

std::vector<protocol::Member> alpha_members() {
    protocol::Member member;
    member.public_key = "zed-key";
    member.display_name = alpha_member;
    member.role = "member";
    member.online = true;
    return {member};
}

TEST(ServerSwitchFrames, TheFirstServersListsAndInviteGoWithIt) {
    DesktopFrames frames;
    Desktop& d = frames.desktop();
    d.servers = {{alpha, "Alpha", "owner", "Me"}, {beta, "Beta", "owner", "Me"}};
    d.selected_server = alpha;
    d.channels = {{alpha_channel, alpha_channel_name, "text", 0}};
    d.members = alpha_members();
    d.members_open = true;
    d.created_invite = alpha_invite;
    d.server_settings_open = true;
    protocol::RemoteAccessRequest request{};
    request.id = alpha_request;
    request.server_id = alpha;
    request.requester_key = "quentin-key";
    request.requester_name = alpha_requester;
    request.recipient_key = d.own_public_key();
    request.recipient_name = "Me";
    request.status = "pending";
    d.control_requests = {request};
    d.control_window_open = true;

    frames.settle();
    // Alpha's member, requester, invite and channel, each in a window that shows it.
    auto shown_text = [&] {
        return frames.window_text(members_window) + frames.window_text(control_window) +
               frames.window_text(server_settings_window);
    };
    const std::string before = shown_text();
    for (const char* shown : {alpha_member, alpha_requester, alpha_invite, alpha_channel_name}) {
        ASSERT_NE(before.find(shown), std::string::npos) << shown << " not in:\n" << before;
    }

    const auto beta_button = frames.hover_text_between(rail_top, rail_bottom, "Beta");
    ASSERT_TRUE(beta_button) << "no rail button for Beta";
    frames.click(*beta_button);
    ASSERT_EQ(d.selected_server, beta);
    frames.until_idle();

    // While Beta's lists load (here they never come: its server is a closed port), nothing of Alpha shows.
    std::string after = shown_text();
    for (const char* gone : {alpha_member, alpha_requester, alpha_invite, alpha_channel_name}) {
        EXPECT_EQ(after.find(gone), std::string::npos) << gone << " still shown under Beta";
    }

    // Alpha's answers that come late are dropped.
    d.result_sender.send(ResultData::Members{alpha_members(), alpha});
    d.result_sender.send(ResultData::RemoteAccessRequests{{request}, alpha});
    d.result_sender.send(ResultData::InviteCreated{protocol::InviteCreated{"alpha", alpha_invite, 1}, alpha});
    d.result_sender.send(ResultData::Channels{alpha, {{alpha_channel, alpha_channel_name, "text", 0}}});
    frames.settle();
    after = shown_text();
    for (const char* gone : {alpha_member, alpha_requester, alpha_invite, alpha_channel_name}) {
        EXPECT_EQ(after.find(gone), std::string::npos) << gone << " shown from a late answer";
    }
    EXPECT_TRUE(d.members.empty());
    EXPECT_TRUE(d.control_requests.empty());
}

}  // namespace
}  // namespace kestrion::gui
