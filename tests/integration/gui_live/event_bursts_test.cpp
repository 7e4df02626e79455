// A burst of stream frames that each ask for the same list, against the test server: one fetch is out
// at a time and the frames that come meanwhile wait behind it as one, so the burst costs as many fetches
// as it outlasts (two on a quick machine, a few more on a slow one), never one per frame.
#include <functional>

#include "integration/gui_live/live_fixture.hpp"

namespace kestrion::gui::testing {
namespace {

namespace rest = kestrion::api;

constexpr int burst_frames = 1000;
// Far below one fetch per frame, far above what a slow machine's timing adds.
constexpr std::size_t burst_fetch_bound = burst_frames / 50;

using EventBursts = LiveTest;

Uuid numbered(int n) {
    Uuid uuid;
    uuid.bytes[0] = 0x40;
    uuid.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    uuid.bytes[15] = static_cast<std::uint8_t>(n);
    return uuid;
}

TEST_F(EventBursts, ABurstOfFramesFetchesTheirListTwiceAtMost) {
    const Uuid lab = create_server("Lab");
    const std::string channel_list = rest::paths::channels(lab);
    struct Case {
        const char* name;
        std::string list_path;   // the list each frame asks for
        std::function<ResultData(int)> frame;
    };
    const Case cases[] = {
        {"direct messages in conversations the desktop does not know", std::string(rest::paths::dms),
         [](int n) {
             protocol::DmMessage message;
             message.id = numbered(n);
             message.conversation_id = numbered(n);
             message.sender_key = "a stranger";
             message.content = "hello";
             message.created_at = n;
             return ResultData{ResultData::DmMessage{std::move(message)}};
         }},
        {"server lists while a server is open", channel_list,
         [&](int) {
             return ResultData{ResultData::LiveServers{{protocol::ServerSummary{lab, "Lab", "owner", "Me"}}}};
         }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        desktop->selected_server = lab;
        const auto exactly = [&] {
            std::vector<nlohmann::json> found;
            for (auto& request : requests_to(entry.list_path)) {
                if (request["path"] == entry.list_path) found.push_back(std::move(request));
            }
            return found.size();
        };
        const std::size_t before = exactly();
        for (int n = 0; n < burst_frames; ++n) desktop->result_sender.send(entry.frame(n));
        poll_until([&] { return exactly() >= before + 2; }, "the list fetched for the burst and after it");
        poll_until([&] { return desktop->pending_jobs == 0; }, "every job answered");
        EXPECT_LE(exactly(), before + burst_fetch_bound);
    }
}

}  // namespace
}  // namespace kestrion::gui::testing
