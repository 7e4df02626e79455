/*
 * Checks how a fetched batch of messages is cut down to one channel or conversation and to a
 * limit. Short names are turned into messages, passed through the page and the live variant of the
 * cut, and turned back into names, so a mismatch in content or order shows up as a readable list.
 * Direct messages are checked by id instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/desktop/message_pages.hpp"

namespace kestrion::gui {
namespace {

Uuid id(std::uint8_t n) {
    Uuid uuid;
    uuid.bytes[15] = n;
    return uuid;
}

const Uuid ours = id(1);
const Uuid theirs = id(2);

// "o3" is our channel's message 3, "t3" another channel's.
std::vector<protocol::Message> messages(const std::vector<std::string>& names) {
    std::vector<protocol::Message> list;
    for (const auto& name : names) {
        protocol::Message message;
        // Any name that does not start with 'o' lands in the other channel.
        message.channel_id = name[0] == 'o' ? ours : theirs;
        message.content = name;
        list.push_back(message);
    }
    return list;
}

std::vector<std::string> names(const std::vector<protocol::Message>& list) {
    std::vector<std::string> out;
    for (const auto& message : list) out.push_back(message.content);
    return out;
}

TEST(MessagePages, KeptTable) {
    struct Case {
        const char* name;
        std::vector<std::string> given;
        std::size_t limit;
        std::vector<std::string> page;   // as a page keeps it: the newest
        std::vector<std::string> live;   // as a long poll keeps it: the first
    };
    // Filtering has to come before the limit: t1 o1 t2 o2 o3 t3 with limit 2 leaves o1 o2 o3, so
    // the page is o2 o3 and the live list o1 o2. Cutting first would leave just o3 and o1.
    const Case cases[] = {
        {"within the limit", {"o1", "o2"}, 3, {"o1", "o2"}, {"o1", "o2"}},
        {"exactly the limit", {"o1", "o2", "o3"}, 3, {"o1", "o2", "o3"}, {"o1", "o2", "o3"}},
        {"past the limit", {"o1", "o2", "o3", "o4", "o5"}, 3, {"o3", "o4", "o5"}, {"o1", "o2", "o3"}},
        {"another channel's dropped before counting", {"t1", "o1", "t2", "o2", "o3", "t3"}, 2, {"o2", "o3"},
         {"o1", "o2"}},
        {"only another channel's", {"t1", "t2"}, 20, {}, {}},
        {"empty", {}, 20, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(kept_page(messages(c.given), ours, c.limit)), c.page) << c.name;
        EXPECT_EQ(names(kept_live_messages(messages(c.given), ours, c.limit)), c.live) << c.name;
    }
}

TEST(MessagePages, ADirectPageKeepsItsConversationsNewestTwenty) {
    std::vector<protocol::DmMessage> page(message_page_size + 5);
    for (std::size_t i = 0; i < page.size(); ++i) {
        // The foreign message sits at the newest end, where cutting before filtering would cost
        // the page one of its own.
        page[i].conversation_id = i == page.size() - 1 ? theirs : ours;
        page[i].id = id(static_cast<std::uint8_t>(10 + i));
    }
    const auto kept = kept_page(page, ours);
    ASSERT_EQ(kept.size(), message_page_size);
    // Ids start at 10 and four more of ours exist than fit, so 10 to 13 fall away.
    EXPECT_EQ(kept.front().id, id(14));
    EXPECT_EQ(kept.back().id, id(static_cast<std::uint8_t>(10 + page.size() - 2)));
}

}  // namespace
}  // namespace kestrion::gui
