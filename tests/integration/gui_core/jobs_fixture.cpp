/*
 * Turns the test server's log into method, target and decoded body, so that tests can compare
 * whole lists of requests. The start index counts unfiltered log entries, as request_count does,
 * and long polls are dropped afterwards by the "wait=" in their target.
 */
#include "jobs_fixture.hpp"

#include "protocol/core/base64.hpp"

namespace kestrion::gui::test {

std::vector<LoggedRequest> DesktopJobs::requests_from(std::size_t first) const {
    std::vector<LoggedRequest> result;
    const auto all = server.requests();
    for (std::size_t index = first; index < all.size(); ++index) {
        const auto& entry = all[index];
        const std::string target = entry.at("target").get<std::string>();
        if (target.find("wait=") != std::string::npos) continue;
        const Bytes body = base64_decode(entry.at("body_base64").get<std::string>());
        result.push_back({entry.at("method").get<std::string>(), target, std::string(body.begin(), body.end())});
    }
    return result;
}

}  // namespace kestrion::gui::test
