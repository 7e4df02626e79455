// The host's answers to a remote-access request, as the test server sees them.
#include "integration/gui_live/live_fixture.hpp"

namespace kestrion::gui::testing {
namespace {

namespace rest = kestrion::api;

// The controller is a second user who joins the desktop's server and asks to control it;
// request_control() posts that request with the controller's key and returns its id. The tests
// then answer as the host through the desktop, wait for the job's notice or error, and only
// afterwards read the server's log, so the request is sure to be there. The log keeps growing
// through a test, which is why later checks index past the earlier entries.
class RemoteAccess : public LiveTest {
protected:
    RemoteAccess() {
        server_id = create_server("Lab");
        join(server_id, controller);
    }
    Uuid request_control() {
        const nlohmann::json body{{"recipient_key", key.public_key_text()},
                                  {"permissions", {{"keyboard", true}, {"mouse", true}, {"gamepad", false}}}};
        return call<protocol::RemoteAccessRequest>(rest::Method::post, rest::paths::server_remote_access(server_id),
                                                   rest::json(body), &controller.key)
            .id;
    }
    std::string notice() { return next_result_of<ResultData::Notice>().text; }

    Uuid server_id;
    OtherUser controller;
};

TEST_F(RemoteAccess, ApproveNarrowThenEnd) {
    const Uuid request = request_control();
    const std::string path = rest::paths::remote_access(request);
    desktop->respond_control(request, true, {.keyboard = true, .mouse = true, .gamepad = false});
    EXPECT_EQ(notice(), "Remote control approved for this session");
    // requests_to() also returns paths that begin with this one, so the permissions path will be
    // counted here once it has been used.
    auto made = requests_to(path);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]["method"], "PATCH");
    EXPECT_EQ(body_of(made[0]), R"({"accepted":true,"permissions":{"keyboard":true,"mouse":true,"gamepad":false}})");

    desktop->update_control_permissions(request, {.keyboard = false, .mouse = true, .gamepad = false});
    EXPECT_EQ(notice(), "Remote control permissions updated");
    made = requests_to(rest::paths::remote_access_permissions(request));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]["method"], "PATCH");
    EXPECT_EQ(body_of(made[0]), R"({"permissions":{"keyboard":false,"mouse":true,"gamepad":false}})");

    // Nothing left granted: the session is ended instead of keeping an approval that allows nothing. The
    // answer brings the request as the server now holds it, so its row shows it ended at once.
    desktop->update_control_permissions(request, {});
    // Waits for the status line and not for the next notice, because the ending involves a DELETE
    // and then a GET, and the status is set when both are done.
    poll_until([&] { return desktop->status == "Remote control session ended"; }, "the session's end answered");
    made = requests_to(path);
    // The four are the approval's PATCH, the PATCH to the permissions path below this one, the
    // DELETE and the GET. The ending therefore starts at index 2.
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[2]["method"], "DELETE");
    EXPECT_EQ(made[2]["path"], path);
    EXPECT_EQ(made[2]["status"], 204);
    EXPECT_EQ(made[3]["method"], "GET");
}

TEST_F(RemoteAccess, RejectAndFailure) {
    const Uuid request = request_control();
    // Empty permissions are sent in full, as three false values, and not left out of the body.
    desktop->respond_control(request, false, {});
    EXPECT_EQ(notice(), "Remote control rejected");
    EXPECT_EQ(body_of(requests_to(rest::paths::remote_access(request)).at(0)),
              R"({"accepted":false,"permissions":{"keyboard":false,"mouse":false,"gamepad":false}})");

    // The scripted answer decides the outcome whatever state the rejected request is in, so the
    // error text is fixed: status, reason phrase, then the body "gone".
    server.set_faults(nlohmann::json::array(
        {{{"method", "PATCH"}, {"path", rest::paths::remote_access(request)}, {"status", 404}, {"body", "gone"}}}));
    desktop->respond_control(request, true, {.keyboard = true, .mouse = false, .gamepad = false});
    EXPECT_EQ(next_error(), "server returned 404 Not Found: gone");
}

}  // namespace
}  // namespace kestrion::gui::testing
