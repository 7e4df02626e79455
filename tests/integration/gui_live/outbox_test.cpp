// The user's messages against a server that holds, refuses or loses their requests, through the real
// job threads and result loop: held sends hold up nothing else, every failed text stays in its
// conversation to be sent again, a message whose answer was lost is not sent twice, and what had not
// gone when the desktop closed is there at the next start.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "gui/desktop/settings_files.hpp"
#include "integration/gui_live/live_fixture.hpp"

namespace kestrion::gui::testing {
namespace {

namespace rest = kestrion::api;
using namespace std::chrono_literals;

// How long an action may take to reach the server while earlier sends are held: a moment, with room
// for a loaded machine.
constexpr auto reaches_the_server_within = 3s;

class Outbox : public LiveTest {
protected:
    Outbox() {
        // The answers to posts tell the desktop the server's stamping clock against its own.
        world.clock->follow_real_time();
        server_id = create_server("Lab");
        desktop->selected_server = server_id;
        first = create_channel(server_id, "first", "text");
        second = create_channel(server_id, "second", "text");
    }
    ~Outbox() override { std::filesystem::remove(hold_file); }

    // Sent from the channel as the user sees it: with what the desktop holds of it, which may be nothing.
    void send_in(const Uuid& channel, const std::string& text) {
        if (desktop->screen != Screen::Channel(channel)) {
            desktop->screen = Screen::Channel(channel);
            const auto held = desktop->message_cache.find(channel);
            desktop->messages = held == desktop->message_cache.end() ? ChannelMessages() : held->second;
        }
        desktop->drafts[desktop->screen] = text;
        desktop->send();
    }
    // The desktop holds the channel's newest page, as a channel the user opened and left leaves it: no
    // long poll of it brings a copy before they go on.
    void hold_newest_page(const Uuid& channel) {
        constexpr std::uint8_t page_size = 100;
        const auto page = call<std::vector<protocol::Message>>(
            rest::Method::get,
            rest::message_list_path(rest::paths::channel_messages(channel), rest::message_query::Page{page_size, {}}));
        desktop->message_cache[channel] = ChannelMessages(page, page.size() < page_size);
    }
    // The row asks whether a message on the server is its copy: the user, who knows, answers.
    void answer_if_asked(const Uuid& channel, bool it_was_sent) {
        const auto& rows = desktop->outbox.of(Screen::Channel(channel));
        if (rows.size() != 1 || !rows.front()->undecided_copy) return;
        const std::uint64_t number = rows.front()->number;
        if (it_was_sent) {
            desktop->take_as_sent(number);
        } else {
            desktop->send_again(number);
        }
        poll_until_idle();
    }
    nlohmann::json held_posts_to(const Uuid& channel) {
        std::ofstream(hold_file) << "held";
        return {{"method", "POST"}, {"path", rest::paths::channel_messages(channel)},
                {"hold_path", hold_file.string()}, {"log_hold", true}};
    }
    // The next post is stored, and its reply held back for as long as the hold file is there.
    nlohmann::json held_reply_to_next_post(const Uuid& channel) {
        std::ofstream(hold_file) << "held";
        return {{"method", "POST"},
                {"path", rest::paths::channel_messages(channel)},
                {"hold_reply_path", hold_file.string()},
                {"times", 1}};
    }
    nlohmann::json refused_posts_to(const Uuid& channel) {
        return {{"method", "POST"}, {"path", rest::paths::channel_messages(channel)}, {"status", 403}, {"body", "closed"}};
    }
    // Waits (at most `bound`) until the server has logged a request of `method` to `path` with a status
    // other than "held"; true when it came.
    bool reaches_server(const std::string& method, const std::string& path,
                        std::chrono::steady_clock::duration bound = reaches_the_server_within) const {
        const auto give_up = std::chrono::steady_clock::now() + bound;
        for (;;) {
            for (const auto& request : requests_to(path)) {
                if (request["method"] == method && request["path"] == path && request["status"] != "held") return true;
            }
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(5ms);
        }
    }
    std::size_t logged(const std::string& method, const std::string& path, const nlohmann::json& status) const {
        std::size_t count = 0;
        for (const auto& request : requests_to(path)) {
            if (request["method"] == method && request["path"] == path && request["status"] == status) ++count;
        }
        return count;
    }
    std::vector<std::string> stored_texts(const Uuid& channel) {
        std::vector<std::string> texts;
        for (const auto& message :
             call<std::vector<protocol::Message>>(rest::Method::get, rest::paths::channel_messages(channel))) {
            texts.push_back(message.content);
        }
        return texts;
    }
    std::vector<std::pair<std::string, Delivery>> outbox_of(const Uuid& channel) const {
        std::vector<std::pair<std::string, Delivery>> found;
        for (const auto& message : desktop->outbox.messages()) {
            if (message.screen == Screen::Channel(channel)) found.emplace_back(message.text, message.delivery);
        }
        return found;
    }
    void poll_until_idle() {
        poll_until([&] { return desktop->pending_jobs == 0; }, "every job answered");
    }

    std::filesystem::path hold_file = home.path() / "hold";
    Uuid server_id;
    Uuid first;
    Uuid second;
};

TEST_F(Outbox, EightHeldSendsHoldUpNeitherASendElsewhereNorALeaveNorAChange) {
    const Uuid room = create_channel(server_id, "room", "voice");
    server.set_faults(nlohmann::json::array({held_posts_to(first)}));
    std::vector<std::pair<std::string, Delivery>> sent;
    for (int n = 1; n <= 8; ++n) {
        send_in(first, "held " + std::to_string(n));
        sent.emplace_back("held " + std::to_string(n), Delivery::sending);
    }
    // The first is held at the server, the others wait for it.
    wait_for_requests(rest::paths::channel_messages(first), 1);
    desktop->poll();
    EXPECT_EQ(outbox_of(first), sent) << "every text shows as on its way, in the order it was sent";

    send_in(second, "elsewhere");
    EXPECT_TRUE(reaches_server("POST", rest::paths::channel_messages(second))) << "the send elsewhere";
    desktop->leave_voice(room);
    EXPECT_TRUE(reaches_server("DELETE", rest::paths::voice(room))) << "the voice leave";
    desktop->create_channel_job(server_id, "new", "text");
    EXPECT_TRUE(reaches_server("POST", rest::paths::channels(server_id))) << "the channel creation";

    std::filesystem::remove(hold_file);
    poll_until([&] { return desktop->outbox.empty(); }, "every send answered");
    std::vector<std::string> typed;
    for (const auto& [text, delivery] : sent) typed.push_back(text);
    EXPECT_EQ(stored_texts(first), typed) << "in the order typed";
    EXPECT_EQ(desktop->message_cache.at(first).size(), 8u) << "each answer went into the channel's list";
}

TEST_F(Outbox, EveryFailedTextStaysInItsConversationUntilSentAgainOrTakenBack) {
    server.set_faults(nlohmann::json::array({refused_posts_to(first), refused_posts_to(second)}));
    std::vector<std::pair<std::string, Delivery>> in_first;
    std::vector<std::pair<std::string, Delivery>> in_second;
    for (int n = 1; n <= 10; ++n) {
        const std::string text = "try " + std::to_string(n);
        send_in(n % 3 == 0 ? second : first, text);
        (n % 3 == 0 ? in_second : in_first).emplace_back(text, Delivery::failed);
    }
    poll_until_idle();
    EXPECT_EQ(outbox_of(first), in_first);
    EXPECT_EQ(outbox_of(second), in_second);
    EXPECT_EQ(desktop->status, "Message not sent: server returned 403 Forbidden: closed. "
                               "10 unsent messages wait in their conversations.");
    for (const auto& message : desktop->outbox.messages()) {
        EXPECT_EQ(message.failure, "server returned 403 Forbidden: closed");
    }
    EXPECT_EQ(desktop->drafts[Screen::Channel(first)], "") << "nothing was pushed into the composer";

    server.set_faults(nlohmann::json::array());
    const std::uint64_t taken = desktop->outbox.messages().front().number;
    desktop->take_back(taken);
    EXPECT_EQ(desktop->drafts[Screen::Channel(first)], "try 1");
    std::vector<std::uint64_t> numbers;
    for (const auto& message : desktop->outbox.messages()) numbers.push_back(message.number);
    ASSERT_EQ(numbers.size(), 9u);
    for (const std::uint64_t number : numbers) desktop->send_again(number);
    poll_until([&] { return desktop->outbox.empty(); }, "every text sent again");
    EXPECT_EQ(stored_texts(first).size(), in_first.size() - 1);
    EXPECT_EQ(stored_texts(second).size(), in_second.size());
}

TEST_F(Outbox, AFileThatCouldNotBeUploadedStaysToBeSentAgain) {
    const auto file = home.path() / "notes.txt";
    std::ofstream(file) << "notes";
    desktop->screen = Screen::Channel(first);
    server.set_faults(nlohmann::json::array(
        {{{"method", "POST"}, {"path", rest::paths::channel_media(first)}, {"status", 503}, {"body", "busy"}}}));
    desktop->send_attachment(file);
    poll_until_idle();
    ASSERT_EQ(desktop->outbox.messages().size(), 1u);
    const OutgoingMessage& kept = desktop->outbox.messages().front();
    EXPECT_EQ(kept.file, file);
    EXPECT_EQ(kept.file_bytes, 5u);
    EXPECT_EQ(kept.delivery, Delivery::failed) << "nothing was posted, so nothing can be stored";
    EXPECT_EQ(desktop->status, "notes.txt was not sent: server returned 503 Service Unavailable: busy. "
                               "1 unsent message waits in its conversation.");
    EXPECT_TRUE(stored_texts(first).empty());

    server.set_faults(nlohmann::json::array());
    desktop->send_again(kept.number);
    poll_until_idle();
    EXPECT_TRUE(desktop->outbox.empty());
    const auto stored = call<std::vector<protocol::Message>>(rest::Method::get, rest::paths::channel_messages(first));
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_TRUE(stored[0].attachment);
    EXPECT_EQ(stored[0].attachment->filename, "notes.txt");
}

// A reply that never comes: the send fails once the client's idle limit passes, shortened for these tests.
class LostAnswers : public Outbox {
protected:
    void SetUp() override {
        rest::HttpTimeouts::set_process_defaults({30s, 1s});
        // The desktop of the fixture was built before: one with the shortened limit takes its place.
        start_desktop(server.base_url());
        desktop->selected_server = server_id;
    }
    void TearDown() override { rest::HttpTimeouts::set_process_defaults(rest::HttpTimeouts{}); }
};

TEST_F(LostAnswers, AMessageTheServerStoredBeforeItsAnswerWasLostIsNotSentAgain) {
    hold_newest_page(first);
    server.set_faults(nlohmann::json::array({held_reply_to_next_post(first)}));
    send_in(first, "only once");
    poll_until_idle();
    EXPECT_EQ(outbox_of(first), (std::vector<std::pair<std::string, Delivery>>{{"only once", Delivery::unconfirmed}}));
    ASSERT_TRUE(desktop->status);
    EXPECT_TRUE(desktop->status->starts_with("Message may not have been sent: request for url (")) << *desktop->status;
    EXPECT_TRUE(desktop->status->ends_with(" sent nothing for 1 s. 1 unsent message waits in its conversation."))
        << *desktop->status;

    desktop->send_again(desktop->outbox.messages().front().number);
    poll_until_idle();
    EXPECT_TRUE(desktop->outbox.empty());
    EXPECT_EQ(desktop->status, "The message had reached the server after all, so it was not sent again");
    EXPECT_EQ(stored_texts(first), std::vector<std::string>{"only once"});
    EXPECT_EQ(logged("POST", rest::paths::channel_messages(first), 200), 1u) << "posted once";
    ASSERT_EQ(desktop->message_cache.at(first).size(), 1u);
    EXPECT_EQ(desktop->message_cache.at(first)[0].content, "only once");
}

TEST_F(LostAnswers, ADirectMessageWhoseAnswerWasLostIsNotSentAgainEither) {
    OtherUser friend_user;
    join(server_id, friend_user);
    const auto conversation = call<protocol::DmConversation>(
        rest::Method::post, std::string(rest::paths::dms),
        rest::json(protocol::StartDm{.recipient_key = friend_user.public_key()}));
    const std::string path = rest::paths::dm_messages(conversation.id);
    desktop->refresh_dms();
    poll_until_idle();
    desktop->open_dm(conversation.id);
    poll_until([&] { return desktop->dm_message_cache.contains(conversation.id); }, "the conversation's page read");
    desktop->open_channel(first);
    poll_until_idle();
    std::ofstream(hold_file) << "held";
    server.set_faults(nlohmann::json::array(
        {{{"method", "POST"}, {"path", path}, {"hold_reply_path", hold_file.string()}, {"times", 1}}}));
    desktop->screen = Screen::Dm(conversation.id);
    desktop->drafts[desktop->screen] = "just once";
    desktop->send();
    poll_until_idle();
    ASSERT_EQ(desktop->outbox.count(Delivery::unconfirmed), 1u);

    desktop->send_again(desktop->outbox.messages().front().number);
    poll_until_idle();
    EXPECT_TRUE(desktop->outbox.empty());
    EXPECT_EQ(logged("POST", path, 200), 1u) << "posted once";
    const auto stored = call<std::vector<protocol::DmMessage>>(rest::Method::get, path);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].content, "just once");
    ASSERT_EQ(desktop->dm_message_cache[conversation.id].size(), 1u);
}

TEST_F(LostAnswers, AMessageWhoseCopyTheListShowsIsTakenForSent) {
    hold_newest_page(first);
    server.set_faults(nlohmann::json::array({held_reply_to_next_post(first)}));
    send_in(first, "stored");
    poll_until_idle();
    ASSERT_EQ(desktop->outbox.count(Delivery::unconfirmed), 1u);
    // The user opens the channel again: its first page holds the copy.
    desktop->open_channel(first);
    poll_until([&] { return desktop->outbox.empty(); }, "the copy on the page taken for the message");
    EXPECT_EQ(logged("POST", rest::paths::channel_messages(first), 200), 1u);
}

TEST_F(LostAnswers, AMessageCutOffBeforeTheServerStoredItIsSentOnceMore) {
    hold_newest_page(first);
    const std::size_t reads_before = requests_to(rest::paths::channel_messages(first)).size();
    server.set_faults(nlohmann::json::array(
        {{{"method", "POST"}, {"path", rest::paths::channel_messages(first)}, {"drop", true}, {"times", 1}}}));
    send_in(first, "not there yet");
    poll_until_idle();
    ASSERT_EQ(outbox_of(first), (std::vector<std::pair<std::string, Delivery>>{{"not there yet", Delivery::unconfirmed}}));
    desktop->send_again(desktop->outbox.messages().front().number);
    poll_until_idle();
    EXPECT_TRUE(desktop->outbox.empty());
    EXPECT_EQ(stored_texts(first), std::vector<std::string>{"not there yet"});
    std::vector<std::string> made;
    const auto requests = requests_to(rest::paths::channel_messages(first));
    for (std::size_t at = reads_before; at < requests.size(); ++at) {
        made.push_back(requests[at]["method"].get<std::string>() + " " + requests[at]["query"].get<std::string>());
    }
    // The first attempt read nothing before its post: the page the user had read tells a later look.
    ASSERT_GE(made.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(made.begin(), made.begin() + 3),
              (std::vector<std::string>{"POST ", "GET limit=100", "POST "}))
        << "the newest page was read before it was sent again";
}

// The orders in which a user's sends meet the server: a reply lost once the server stored the message, a
// server that failed once it had, a slow answer, a send held up; each row in a channel of its own, ending
// with the server's messages read back: every text of the user's once, in the order typed.
class SendOrders : public Outbox {
protected:
    SendOrders() {
        join(server_id, other);
        // The desktop has heard from the server, as it has by the time the user can type anything.
        desktop->refresh_servers();
        poll_until_idle();
    }

    // After the message stored: the reply lost on its way back, or a server that fails.
    nlohmann::json after_storing(const Uuid& channel, nlohmann::json reply) {
        reply.update({{"method", "POST"}, {"path", rest::paths::channel_messages(channel)}, {"after_handling", true},
                      {"times", 1}});
        return reply;
    }
    // The two ways the answer to a post is lost, for a message that may have reached the server.
    struct Loss {
        const char* name;
        bool stored;
    };
    static constexpr Loss answer_lost{"the answer lost once the server stored it", true};
    static constexpr Loss cut_off{"cut off before the server stored it, a minute after a message of the same words",
                                  false};
    static constexpr Loss losses[] = {answer_lost, cut_off};
    // Sent while the server loses its answer as `loss` says, with the faults of `beside` standing too.
    void send_and_lose(const Uuid& channel, const std::string& text, const Loss& loss,
                       nlohmann::json beside = nlohmann::json::array()) {
        const std::string path = rest::paths::channel_messages(channel);
        beside.push_back(loss.stored ? after_storing(channel, {{"drop", true}})
                                     : nlohmann::json{{"method", "POST"}, {"path", path}, {"drop", true}, {"times", 1}});
        server.set_faults(beside);
        send_in(channel, text);
        poll_until_idle();
    }
    // Sent while the server stores it and then drops the connection: a reply lost on its way back.
    void send_with_answer_lost(const Uuid& channel, const std::string& text) {
        send_and_lose(channel, text, answer_lost);
    }
    // Every way the user goes on with a message that may have reached the server.
    struct Ending {
        const char* name;
        std::function<void(const Uuid&)> play;
    };
    std::vector<Ending> endings() {
        return {
            {"Send again",
             [this](const Uuid& channel) {
                 desktop->send_again(only_row_in(channel).number);
                 poll_until_idle();
             }},
            {"Edit, then Enter",
             [this](const Uuid& channel) {
                 desktop->take_back(only_row_in(channel).number);
                 poll_until_idle();
                 desktop->screen = Screen::Channel(channel);
                 desktop->send();
                 poll_until_idle();
             }},
            {"a restart, then Send again",
             [this](const Uuid& channel) {
                 start_desktop(server.base_url());
                 desktop->send_again(only_row_in(channel).number);
                 poll_until_idle();
             }},
        };
    }
    // A desktop of its own for a row, that has heard from the server only what the user sees first.
    void start_desktop_for_row() {
        start_desktop(server.base_url());
        desktop->selected_server = server_id;
        desktop->refresh_servers();
        poll_until_idle();
    }
    // The user's `words`, posted outside the desktop with the server's stamping clock a minute back.
    void post_a_minute_earlier(const Uuid& channel, const std::string& words, nlohmann::json clocks) {
        clocks["stamp_offset"] = clocks.value("stamp_offset", 0) - 60;
        server.set_clocks(clocks);
        (void)call<protocol::Message>(rest::Method::post, rest::paths::channel_messages(channel),
                                      rest::json(protocol::SendMessage{.content = words, .attachment_id = {}}));
    }
    // The user's own texts on the server, oldest first, read back page by page.
    std::vector<std::string> own_texts(const Uuid& channel) {
        std::vector<protocol::Message> all;
        std::optional<Uuid> before;
        for (;;) {
            const std::string page_path = rest::message_list_path(rest::paths::channel_messages(channel),
                                                                  rest::message_query::Page{100, before});
            auto page = call<std::vector<protocol::Message>>(rest::Method::get, page_path);
            all.insert(all.begin(), page.begin(), page.end());
            if (page.size() < 100) break;
            before = page.front().id;
        }
        std::vector<std::string> texts;
        for (const auto& message : all) {
            if (message.sender_key == key.public_key_text()) texts.push_back(message.content);
        }
        return texts;
    }
    std::size_t posts_to(const Uuid& channel) const {
        std::size_t count = 0;
        for (const auto& request : requests_to(rest::paths::channel_messages(channel))) {
            if (request["method"] == "POST" && request["path"] == rest::paths::channel_messages(channel)) ++count;
        }
        return count;
    }
    void send_again_every_one_in(const Uuid& channel) {
        for (const auto& [text, delivery] : outbox_of(channel)) {
            for (const auto& message : desktop->outbox.messages()) {
                if (message.screen == Screen::Channel(channel) && message.text == text) {
                    desktop->send_again(message.number);
                    break;
                }
            }
        }
    }
    const OutgoingMessage& only_row_in(const Uuid& channel) {
        const auto& rows = desktop->outbox.of(Screen::Channel(channel));
        EXPECT_EQ(rows.size(), 1u);
        return *rows.front();
    }

    OtherUser other;
};

TEST_F(SendOrders, EveryTextReachesTheServerOnceInTheOrderTyped) {
    struct Case {
        const char* name;
        std::function<void(const Uuid&)> play;
        std::vector<std::string> stored;
    };
    const Case cases[] = {
        {"a first message whose answer was lost, with the desktop's clock 2 s ahead: sent again",
         [this](const Uuid& channel) {
             world.clock->set_wall(std::chrono::system_clock::now() + 2s);
             send_with_answer_lost(channel, "first words");
             EXPECT_EQ(only_row_in(channel).delivery, Delivery::unconfirmed);
             EXPECT_EQ(only_row_in(channel).seen_whole, true) << "the empty channel was read";
             desktop->send_again(only_row_in(channel).number);
             poll_until_idle();
             EXPECT_EQ(desktop->status, "The message had reached the server after all, so it was not sent again");
         },
         {"first words"}},
        {"the same with the clock a minute ahead, found on the channel's page as the user opens it",
         [this](const Uuid& channel) {
             world.clock->set_wall(std::chrono::system_clock::now() + 1min);
             send_with_answer_lost(channel, "first words");
             desktop->open_channel(channel);
             poll_until([&] { return desktop->outbox.of(Screen::Channel(channel)).empty(); }, "the copy taken");
         },
         {"first words"}},
        {"an answer lost, then 120 messages from others: sent again",
         [this](const Uuid& channel) {
             send_with_answer_lost(channel, "before the night");
             for (int n = 0; n < 120; ++n) {
                 (void)call<protocol::Message>(
                     rest::Method::post, rest::paths::channel_messages(channel),
                     rest::json(protocol::SendMessage{.content = "night " + std::to_string(n), .attachment_id = {}}),
                     &other.key);
             }
             desktop->send_again(only_row_in(channel).number);
             poll_until_idle();
             EXPECT_EQ(posts_to(channel), 121u) << "not posted again";
         },
         {"before the night"}},
        {"Edit of a message the server stored though its answer was lost",
         [this](const Uuid& channel) {
             send_with_answer_lost(channel, "kept as sent");
             desktop->take_back(only_row_in(channel).number);
             EXPECT_EQ(only_row_in(channel).delivery, Delivery::checking);
             poll_until_idle();
             EXPECT_EQ(desktop->drafts[Screen::Channel(channel)], "");
             EXPECT_EQ(desktop->status,
                       "The message had reached the server after all, so it was not put back to edit");
             desktop->send();
             poll_until_idle();
         },
         {"kept as sent"}},
        {"Edit of a message cut off before the server stored it: sent from the composer",
         [this](const Uuid& channel) {
             server.set_faults(nlohmann::json::array(
                 {{{"method", "POST"}, {"path", rest::paths::channel_messages(channel)}, {"drop", true}, {"times", 1}}}));
             send_in(channel, "edited");
             poll_until_idle();
             desktop->take_back(only_row_in(channel).number);
             poll_until_idle();
             EXPECT_EQ(desktop->drafts[Screen::Channel(channel)], "edited");
             EXPECT_TRUE(desktop->outbox.of(Screen::Channel(channel)).empty());
             desktop->send();
             poll_until_idle();
         },
         {"edited"}},
        {"a slow answer whose copy the long poll lists first",
         [this](const Uuid& channel) {
             desktop->open_channel(channel);
             poll_until([&] { return desktop->watched_channel == channel; }, "the channel watched");
             server.set_faults(nlohmann::json::array({held_reply_to_next_post(channel)}));
             send_in(channel, "slow");
             poll_until([&] { return desktop->outbox.of(Screen::Channel(channel)).empty(); },
                          "the copy in the row's place");
             EXPECT_EQ(desktop->pending_jobs, 1u) << "while the send's answer is still held";
             EXPECT_EQ(desktop->messages.size(), 1u);
             std::filesystem::remove(hold_file);
             poll_until_idle();
             EXPECT_EQ(desktop->messages.size(), 1u) << "the answer found it claimed";
         },
         {"slow"}},
        {"A, B and C with A's post held: B and C wait for it",
         [this](const Uuid& channel) {
             server.set_faults(nlohmann::json::array({held_posts_to(channel)}));
             for (const char* text : {"A", "B", "C"}) send_in(channel, text);
             wait_for_requests(rest::paths::channel_messages(channel), 1);
             desktop->poll();
             EXPECT_EQ(outbox_of(channel), (std::vector<std::pair<std::string, Delivery>>{
                                                 {"A", Delivery::sending}, {"B", Delivery::sending}, {"C", Delivery::sending}}));
             const auto& rows = desktop->outbox.of(Screen::Channel(channel));
             EXPECT_TRUE(rows[0]->job_running && !rows[1]->job_running && !rows[2]->job_running);
             std::filesystem::remove(hold_file);
             poll_until_idle();
         },
         {"A", "B", "C"}},
        {"A refused: B and C go all the same, and A after them once sent again",
         [this](const Uuid& channel) {
             server.set_faults(nlohmann::json::array({{{"method", "POST"},
                                                        {"path", rest::paths::channel_messages(channel)},
                                                        {"status", 400},
                                                        {"body", "not now"},
                                                        {"times", 1}}}));
             for (const char* text : {"A", "B", "C"}) send_in(channel, text);
             poll_until_idle();
             EXPECT_EQ(outbox_of(channel), (std::vector<std::pair<std::string, Delivery>>{{"A", Delivery::failed}}));
             send_again_every_one_in(channel);
             poll_until_idle();
         },
         {"B", "C", "A"}},
        {"a server that fails once it stored the message",
         [this](const Uuid& channel) {
             server.set_faults(nlohmann::json::array({after_storing(channel, {{"status", 500}, {"body", "oops"}})}));
             send_in(channel, "stored but failed");
             poll_until_idle();
             EXPECT_EQ(only_row_in(channel).delivery, Delivery::unconfirmed) << "a 5xx does not say it was refused";
             EXPECT_EQ(desktop->status, "Message may not have been sent: server returned 500 Internal Server Error: "
                                          "oops. 1 unsent message waits in its conversation.");
             desktop->send_again(only_row_in(channel).number);
             poll_until_idle();
         },
         {"stored but failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Uuid channel = create_channel(server_id, "row", "text");
        // As the user sees it: the channel's page read before anything is typed.
        hold_newest_page(channel);
        c.play(channel);
        server.set_faults(nlohmann::json::array());
        EXPECT_TRUE(desktop->outbox.of(Screen::Channel(channel)).empty()) << "no row left";
        EXPECT_EQ(own_texts(channel), c.stored);
        world.clock->set_wall(std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000)));
    }
}

// A server whose clocks disagree: the Date of its replies with the clock that stamps `created_at`, with
// itself from one reply to the next, or missing while that clock runs an hour behind the desktop's. Every
// clock meets every way an attempt can begin, an answer lost once the server stored the message or a
// request cut off before it did (with an older message of the same words there), and every way the user
// goes on; each row ends with the server's messages read back: every text once, in the order it went.
TEST_F(SendOrders, OneCopyWhateverTheServersClocksSay) {
    using nlohmann::json;
    struct Clocks {
        const char* name;
        json clocks;
    };
    const Clocks clocks[] = {
        {"Date an hour ahead of created_at", {{"dates", json::array({3600})}}},
        {"Date 11 min ahead", {{"dates", json::array({660})}}},
        {"Date alternating by a day", {{"dates", json::array({0, 86400})}}},
        {"Date alternating by 15 min", {{"dates", json::array({900, 0})}}},
        {"no Date, the server's clock an hour behind the desktop's",
         {{"dates", json::array({nullptr})}, {"stamp_offset", -3600}}},
        {"Date in the far future", {{"dates", json::array({"Fri, 31 Dec 9999 23:59:59 GMT"})}}},
        {"Date at the epoch", {{"dates", json::array({"Thu, 01 Jan 1970 00:00:00 GMT"})}}},
        {"Date garbage", {{"dates", json::array({"garbage"})}}},
        {"no Date", {{"dates", json::array({nullptr})}}},
        {"Date an hour behind", {{"dates", json::array({-3600})}}},
        {"Date 5 min ahead", {{"dates", json::array({300})}}},
    };
    struct Start {
        const char* name;
        std::function<void(const Uuid&)> before;
    };
    const Start starts[] = {
        {"after a message the desktop had read",
         [this](const Uuid& channel) {
             (void)call<protocol::Message>(rest::Method::post, rest::paths::channel_messages(channel),
                                           rest::json(protocol::SendMessage{.content = "from the other", .attachment_id = {}}),
                                           &other.key);
             desktop->open_channel(channel);
             poll_until([&] { return desktop->message_cache.contains(channel); }, "the channel's page read");
             // Away again, so that no long poll of the channel finds the copy before the user goes on.
             desktop->open_channel(first);
             poll_until_idle();
         }},
        {"in a channel it had read nothing of, after a message sent elsewhere",
         [this](const Uuid&) {
             send_in(second, "elsewhere");
             poll_until_idle();
         }},
        // Nothing the desktop holds tells where the attempt begins: a look asks the user.
        {"in a channel it had read nothing of, first thing", [](const Uuid&) {}},
    };
    const std::string words = "my words";
    for (const Clocks& clock : clocks) {
        for (const Start& start : starts) {
            for (const Loss& loss : losses) {
                for (const Ending& ending : endings()) {
                    SCOPED_TRACE(std::string(clock.name) + "; " + start.name + "; " + loss.name + "; " + ending.name);
                    const Uuid channel = create_channel(server_id, "row", "text");
                    std::vector<std::string> went{words, "typed next"};
                    if (!loss.stored) {
                        post_a_minute_earlier(channel, words, clock.clocks);
                        went.push_back(words);
                    }
                    server.set_clocks(clock.clocks);
                    world.clock->set_wall(std::chrono::system_clock::now());
                    // Heard from the server only under this row's clocks.
                    start_desktop_for_row();
                    start.before(channel);
                    send_and_lose(channel, words, loss);
                    ASSERT_EQ(only_row_in(channel).delivery, Delivery::unconfirmed);
                    send_in(channel, "typed next");
                    poll_until_idle();
                    ending.play(channel);
                    // Where the desktop had seen nothing of the channel, the user is asked.
                    answer_if_asked(channel, loss.stored);
                    server.set_faults(json::array());
                    EXPECT_TRUE(desktop->outbox.of(Screen::Channel(channel)).empty()) << "no row left";
                    EXPECT_EQ(own_texts(channel), went);
                }
            }
        }
    }
}

// The first send of a desktop into a channel it has read nothing of, before any post was answered, while
// the server holds every page read: its post reaches the server at once, as nothing read before it could
// decide a later look. Each row ends with the server's messages read back.
TEST_F(SendOrders, AFirstSendReadsNothingBeforeItsPost) {
    using nlohmann::json;
    const std::string words = "my words";
    const auto page_reads = [&](const Uuid& channel) {
        std::size_t count = 0;
        for (const auto& request : requests_to(rest::paths::channel_messages(channel))) count += request["method"] == "GET";
        return count;
    };
    for (const Loss& loss : losses) {
        for (const Ending& ending : endings()) {
            SCOPED_TRACE(std::string(loss.name) + "; " + ending.name);
            const Uuid channel = create_channel(server_id, "held", "text");
            std::vector<std::string> went{words, "typed next"};
            if (!loss.stored) {
                post_a_minute_earlier(channel, words, json::object());
                went.push_back(words);
            }
            server.set_clocks(json::object());
            start_desktop_for_row();
            std::ofstream(hold_file) << "held";
            send_and_lose(channel, words, loss,
                          json::array({{{"method", "GET"},
                                        {"page_requests", true},
                                        {"hold_path", hold_file.string()},
                                        {"log_hold", true}}}));
            EXPECT_EQ(page_reads(channel), 0u) << "nothing read before the post";
            std::filesystem::remove(hold_file);
            server.set_faults(json::array());
            ASSERT_EQ(only_row_in(channel).delivery, Delivery::unconfirmed);
            send_in(channel, "typed next");
            poll_until_idle();
            ending.play(channel);
            answer_if_asked(channel, loss.stored);
            EXPECT_TRUE(desktop->outbox.of(Screen::Channel(channel)).empty()) << "no row left";
            EXPECT_EQ(own_texts(channel), went);
        }
    }
}

// The first send of a desktop into a channel it has read nothing of, its answer lost, with or without an
// older message of the same words there: what the desktop saw cannot tell a copy from that message, so
// nothing is taken for sent or sent again without the user. The row says a message of these words is on
// the server, with its time: once the channel's page shows it, or once "Send again" or "Edit" looked; a
// restart keeps the question, and the user decides. Each row ends with the server's messages read back.
TEST_F(SendOrders, AFirstSendNothingPlacesAsksTheUserWhatTheServerHolds) {
    using nlohmann::json;
    const std::string words = "thanks";
    std::vector<Ending> asked_by = endings();
    asked_by.insert(asked_by.begin(), Ending{"the channel opened", [this](const Uuid& channel) {
                                                 desktop->open_channel(channel);
                                                 poll_until_idle();
                                             }});
    for (const Loss& loss : losses) {
        for (const Ending& ending : asked_by) {
            for (const bool restart_asked : {false, true}) {
                SCOPED_TRACE(std::string(loss.name) + "; " + ending.name + (restart_asked ? "; restarted when asked" : ""));
                const Uuid channel = create_channel(server_id, "asked", "text");
                std::vector<std::string> went{words};
                if (!loss.stored) {
                    post_a_minute_earlier(channel, words, json::object());
                    went.push_back(words);
                }
                server.set_clocks(json::object());
                start_desktop_for_row();
                send_and_lose(channel, words, loss);
                ASSERT_EQ(only_row_in(channel).delivery, Delivery::unconfirmed);
                ending.play(channel);
                ASSERT_EQ(desktop->outbox.of(Screen::Channel(channel)).size(), 1u) << "nothing decided silently";
                ASSERT_TRUE(only_row_in(channel).undecided_copy) << "the row asks";
                const auto on_server = call<std::vector<protocol::Message>>(rest::Method::get,
                                                                            rest::paths::channel_messages(channel));
                ASSERT_EQ(on_server.size(), 1u);
                EXPECT_EQ(only_row_in(channel).undecided_copy, on_server[0].id);
                EXPECT_EQ(only_row_in(channel).undecided_copy_at, on_server[0].created_at);
                EXPECT_EQ(own_texts(channel), std::vector<std::string>{words}) << "nothing posted meanwhile";
                if (restart_asked) {
                    start_desktop(server.base_url());
                    ASSERT_TRUE(only_row_in(channel).undecided_copy) << "the question kept";
                }
                answer_if_asked(channel, loss.stored);
                EXPECT_TRUE(desktop->outbox.of(Screen::Channel(channel)).empty()) << "no row left";
                EXPECT_EQ(own_texts(channel), went);
            }
        }
    }
}

// Where the server's order puts a copy that the desktop cannot predict from stamps: in the newest
// message's second with an id that sorts below it, among a hundred messages of one second, from a
// stamping clock set back or nodes an hour apart, after an answer from a node an hour ahead; and the
// same words sent twice, the first refused by a server that stored nothing. Each row ends with the
// server's messages read back (every text as many times as the user sent it, in the order typed) and the
// rows of the next start: none.
TEST_F(SendOrders, ACopyIsToldByWhatTheDesktopSawWhereverTheServersOrderPutsIt) {
    using nlohmann::json;
    const std::int64_t second_now = unix_seconds(std::chrono::system_clock::now());
    const auto from_other = [this](const Uuid& channel, const std::string& text) {
        (void)call<protocol::Message>(rest::Method::post, rest::paths::channel_messages(channel),
                                      rest::json(protocol::SendMessage{.content = text, .attachment_id = {}}), &other.key);
    };
    const auto send_again_only_row = [this](const Uuid& channel) {
        desktop->send_again(only_row_in(channel).number);
        poll_until_idle();
    };
    struct Case {
        const char* name;
        int runs;
        std::function<void(const Uuid&)> play;
        std::vector<std::string> stored;
    };
    const Case cases[] = {
        {"the copy in the newest message's second, random ids", 10,
         [&](const Uuid& channel) {
             from_other(channel, "earlier");
             server.set_clocks({{"stamp_at", second_now}, {"random_ids", true}});
             from_other(channel, "newest");
             hold_newest_page(channel);
             send_with_answer_lost(channel, "mine");
             send_again_only_row(channel);
         },
         {"mine"}},
        {"two lines typed within one second, the second's answer lost, random ids", 10,
         [&](const Uuid& channel) {
             from_other(channel, "earlier");
             hold_newest_page(channel);
             server.set_clocks({{"stamp_at", second_now}, {"random_ids", true}});
             send_in(channel, "one");
             poll_until_idle();
             send_with_answer_lost(channel, "two");
             send_again_only_row(channel);
         },
         {"one", "two"}},
        {"100 messages of one second, random ids", 1,
         [&](const Uuid& channel) {
             server.set_clocks({{"stamp_at", second_now}, {"random_ids", true}});
             for (int n = 0; n < 100; ++n) from_other(channel, "burst " + std::to_string(n));
             hold_newest_page(channel);
             send_with_answer_lost(channel, "mine");
             send_again_only_row(channel);
         },
         {"mine"}},
        {"the stamping clock set back 30 s before the post", 1,
         [&](const Uuid& channel) {
             from_other(channel, "before the step");
             hold_newest_page(channel);
             server.set_clocks({{"stamp_offset", -30}});
             send_with_answer_lost(channel, "mine");
             send_again_only_row(channel);
         },
         {"mine"}},
        {"the stamping clock set back an hour, the copy listed before all the desktop saw", 1,
         [&](const Uuid& channel) {
             from_other(channel, "before the step");
             hold_newest_page(channel);
             server.set_clocks({{"stamp_offset", -3600}});
             send_with_answer_lost(channel, "mine");
             desktop->open_channel(channel);
             poll_until_idle();
             EXPECT_TRUE(desktop->outbox.of(Screen::Channel(channel)).empty()) << "the page shows its copy";
         },
         {"mine"}},
        {"two nodes an hour either side", 4,
         [&](const Uuid& channel) {
             server.set_clocks({{"stamp_offsets", json::array({3600, -3600})}, {"random_ids", true}});
             from_other(channel, "from a node");
             from_other(channel, "from the other node");
             hold_newest_page(channel);
             send_with_answer_lost(channel, "mine");
             send_again_only_row(channel);
         },
         {"mine"}},
        {"an attempt nothing placed, then an answer from a node an hour ahead: the user is asked", 1,
         [&](const Uuid& channel) {
             start_desktop_for_row();
             send_with_answer_lost(channel, "mine");
             server.set_clocks({{"stamp_offset", 3600}});
             send_in(channel, "typed next");
             poll_until_idle();
             send_again_only_row(channel);
             ASSERT_TRUE(only_row_in(channel).undecided_copy) << "not ruled out by the later answer's stamp";
             answer_if_asked(channel, true);
         },
         {"mine", "typed next"}},
        {"the same words twice, the first refused by a server that stored nothing, then a restart", 1,
         [&](const Uuid& channel) {
             hold_newest_page(channel);
             server.set_faults(json::array({{{"method", "POST"},
                                              {"path", rest::paths::channel_messages(channel)},
                                              {"status", 503},
                                              {"body", "busy"},
                                              {"times", 1}}}));
             send_in(channel, "ok");
             poll_until_idle();
             EXPECT_EQ(only_row_in(channel).delivery, Delivery::unconfirmed);
             send_in(channel, "ok");
             poll_until_idle();
             ASSERT_EQ(desktop->outbox.of(Screen::Channel(channel)).size(), 1u) << "the first row stays";
             start_desktop(server.base_url());
             desktop->selected_server = server_id;
             send_again_only_row(channel);
         },
         {"ok", "ok"}},
    };
    for (const Case& c : cases) {
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run + 1));
            server.set_clocks(json::object());
            const Uuid channel = create_channel(server_id, "order", "text");
            c.play(channel);
            server.set_faults(json::array());
            server.set_clocks(json::object());
            EXPECT_TRUE(desktop->outbox.of(Screen::Channel(channel)).empty()) << "no row left";
            EXPECT_EQ(own_texts(channel), c.stored);
            start_desktop(server.base_url());
            EXPECT_TRUE(desktop->outbox.of(Screen::Channel(channel)).empty()) << "no row at the next start";
            desktop->selected_server = server_id;
            desktop->refresh_servers();
            poll_until_idle();
        }
    }
}

TEST_F(Outbox, WhatHadNotGoneWhenTheDesktopClosedIsThereAtTheNextStart) {
    server.set_faults(nlohmann::json::array({refused_posts_to(first)}));
    send_in(first, "refused");
    poll_until_idle();
    server.set_faults(nlohmann::json::array({held_posts_to(first), held_posts_to(second)}));
    send_in(first, "on its way");
    send_in(second, "also on its way");
    wait_for_requests(rest::paths::channel_messages(first), 2);
    wait_for_requests(rest::paths::channel_messages(second), 1);
    desktop.reset();

    // In the desktop's own file.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(*settings_dir() / "unsent")) {
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u) << "kept on disk";
    struct stat info {};
    ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "readable by the user alone";

    start_desktop(server.base_url());
    EXPECT_EQ(outbox_of(first), (std::vector<std::pair<std::string, Delivery>>{{"refused", Delivery::failed},
                                                                               {"on its way", Delivery::unconfirmed}}));
    EXPECT_EQ(outbox_of(second),
              (std::vector<std::pair<std::string, Delivery>>{{"also on its way", Delivery::unconfirmed}}));
    EXPECT_EQ(desktop->status, "3 unsent messages from the last session wait in their conversations");
    ASSERT_GE(desktop->outbox.messages().size(), 2u);
    EXPECT_EQ(desktop->outbox.messages()[0].failure, "server returned 403 Forbidden: closed");
    EXPECT_EQ(desktop->outbox.messages()[1].failure, "it was still on its way when Kestrion closed");

    // Another server's desktop shows none of them, and leaves them for this one.
    start_desktop("http://127.0.0.1:9");
    EXPECT_TRUE(desktop->outbox.empty());
    start_desktop(server.base_url());
    EXPECT_EQ(desktop->outbox.messages().size(), 3u);
}

}  // namespace
}  // namespace kestrion::gui::testing
