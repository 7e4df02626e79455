// The user's role in the selected server and the member actions it allows.

#include <gtest/gtest.h>

#include "gui/views/server_role.hpp"
#include "sample_server.hpp"

namespace kestrion::gui {
namespace {

// Listed ahead of the lab server in the role test, so a lookup that just took the first entry
// would answer "owner" where "admin" is expected.
const Uuid other = *Uuid::parse("00000000-0000-4000-8000-000000000002");

// Without a selection, or with a selected server that is not in the list, the role falls back to
// "member", the one with no managing rights.
TEST(OwnRole, FromTheSelectedServerElseMember) {
    const std::vector<protocol::ServerSummary> servers{{other, "Other", "owner", "Me"}, {lab, "Lab", "admin", "Me"}};
    EXPECT_EQ(own_role(servers, lab), "admin");
    EXPECT_EQ(own_role(servers, other), "owner");
    EXPECT_EQ(own_role(servers, std::nullopt), "member");
    EXPECT_EQ(own_role({}, lab), "member");
}

// The role is compared exactly, so another case or an empty role gives no rights.
TEST(CanManage, OwnerAndAdminExactly) {
    EXPECT_TRUE(can_manage("owner"));
    EXPECT_TRUE(can_manage("admin"));
    EXPECT_FALSE(can_manage("member"));
    EXPECT_FALSE(can_manage("Admin"));
    EXPECT_FALSE(can_manage(""));
}

TEST(MemberActions, ByRowAndRights) {
    struct Case {
        const char* what;
        const char* key;
        const char* role;
        bool server;
        bool manage;
        bool message;
        const char* new_role;   // nullptr: no role button
        bool remove;
    };
    // The role button offers the role to change to: an admin's row offers "member", and a row with
    // another role, even the unknown "guest", offers "admin". The owner's row offers neither that
    // nor removal. Without rights or a server only messaging stays, and the user's own row has
    // nothing.
    const Case cases[] = {
        {"own row", "me", "admin", true, true, false, nullptr, false},
        {"owner's row", "them", "owner", true, true, true, nullptr, false},
        {"admin's row", "them", "admin", true, true, true, "member", true},
        {"member's row", "them", "member", true, true, true, "admin", true},
        {"unknown role", "them", "guest", true, true, true, "admin", true},
        {"cannot manage", "them", "member", true, false, true, nullptr, false},
        {"no server selected", "them", "member", false, true, true, nullptr, false},
    };
    for (const auto& c : cases) {
        protocol::Member member;
        member.public_key = c.key;
        member.role = c.role;
        const auto actions = member_actions(member, "me", c.server, c.manage);
        EXPECT_EQ(actions.message, c.message) << c.what;
        EXPECT_EQ(actions.new_role.has_value(), c.new_role != nullptr) << c.what;
        // Both sides must be present before they are compared; a mismatch in presence has already
        // been reported by the check above.
        if (c.new_role && actions.new_role) {
            EXPECT_EQ(*actions.new_role, c.new_role) << c.what;
        }
        EXPECT_EQ(actions.remove, c.remove) << c.what;
    }
}

}  // namespace
}  // namespace kestrion::gui
