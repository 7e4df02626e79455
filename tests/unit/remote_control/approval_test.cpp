// When a remote-access request counts as an active approval, at the start and on each re-check.

#include <gtest/gtest.h>

#include "remote_control/approval.hpp"

namespace kestrion::remote_control {
namespace {

// A fixed clock passed in as an argument, so expiry can be tested to the exact second.
constexpr std::int64_t now = 1'700'000'000;

// The request the cases start from: accepted, 60 seconds from expiry, with two of the three
// permissions granted. Each case then spoils one thing.
protocol::RemoteAccessRequest approved() {
    protocol::RemoteAccessRequest request;
    request.requester_key = "controller";
    request.recipient_key = "host";
    request.granted = protocol::ControlPermissions{true, true, false};
    request.status = "accepted";
    request.expires_at = now + 60;
    return request;
}

TEST(Approval, Verdicts) {
    using V = ApprovalVerdict;
    // Asks for the keyboard alone, which the base request grants.
    const ApprovalTerms keyboard{"host", "controller", {true, false, false}};
    struct Case {
        const char* what;
        std::function<void(protocol::RemoteAccessRequest&, ApprovalTerms&)> change;
        V at_start;
        V later;
    };
    // Start and re-check differ in two rows. A missing grant has its own verdict at the start but
    // is plain not_active later, and having nothing switched on prevents a start but does not end
    // a running session. Expiry must lie strictly after now: equal is already too late.
    const Case cases[] = {
        {"as granted", [](auto&, auto&) {}, V::active, V::active},
        {"no grant although accepted", [](auto& r, auto&) { r.granted.reset(); }, V::nothing_granted, V::not_active},
        {"pending", [](auto& r, auto&) { r.status = "pending"; }, V::not_active, V::not_active},
        {"status differs in case", [](auto& r, auto&) { r.status = "Accepted"; }, V::not_active, V::not_active},
        {"another controller", [](auto& r, auto&) { r.requester_key = "other"; }, V::not_active, V::not_active},
        {"another host", [](auto& r, auto&) { r.recipient_key = "other"; }, V::not_active, V::not_active},
        {"game pad not granted", [](auto&, auto& t) { t.wanted.gamepad = true; }, V::not_active, V::not_active},
        {"nothing switched on", [](auto&, auto& t) { t.wanted = {}; }, V::not_active, V::active},
        {"expires this second", [](auto& r, auto&) { r.expires_at = now; }, V::not_active, V::not_active},
        {"keyboard withdrawn", [](auto& r, auto&) { r.granted->keyboard = false; }, V::not_active, V::not_active},
    };
    for (const auto& c : cases) {
        // Fresh copies for each row, so one row's change cannot reach the next.
        auto request = approved();
        auto terms = keyboard;
        c.change(request, terms);
        // The last argument tells the start (true) from a re-check (false).
        EXPECT_EQ(judge_approval(request, terms, now, true), c.at_start) << c.what;
        EXPECT_EQ(judge_approval(request, terms, now, false), c.later) << c.what;
    }
}

}  // namespace
}  // namespace kestrion::remote_control
