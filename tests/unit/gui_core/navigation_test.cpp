// Moving between places: the screen, the history, the generation, the long-poll marker, the recent
// channels, the saved location and the jobs each move starts.

#include <fstream>

#include "desktop_fixture.hpp"
#include "gui/desktop/settings_files.hpp"

namespace kestrion::gui::test {
namespace {

using Navigation = DesktopTest;

// The place a row starts from. The last entry of `history` is the one a step back returns to:
// {Home, Dm(32)} goes back to Dm(32) and leaves one entry.
struct Before {
    Screen screen;
    std::vector<Screen> history;
};

// All rows run on one desktop, and only the fields set at the top of the loop are put back between
// them. The selected server, the caches and other requests on their way carry over, so a new row
// needs ids that no earlier row has used up.
TEST_F(Navigation, EachMoveChangesScreenHistoryGenerationAndMarkerAsItShould) {
    struct Case {
        const char* name;
        Before before;
        std::function<void(Desktop&)> move;
        Screen screen;
        // The size after the move, not the change: the "back" row starts with two entries and
        // expects 1.
        std::size_t history_size;
        // In these rows, leaving a channel for another place counts one and opening a channel or
        // conversation counts one. Channel 2 to channel 1 is therefore 2, channel 1 to itself is
        // 1, and a conversation left for the home screen is 0.
        std::uint64_t generation_rise;
        // Opening a channel clears the marker even when it already names that channel, as the row
        // for the channel already open shows.
        bool marker_cleared;
        std::size_t jobs_started;
    };
    // Another server's channel list and its members (their roles and names tell look-alikes apart).
    const Case cases[] = {
        {"open a server from home", {Screen::Home(), {}}, [](Desktop& d) { d.open_server(id(50)); }, Screen::Home(), 0,
         0, false, 2},
        {"open a server from a channel", {Screen::Channel(id(1)), {}}, [](Desktop& d) { d.open_server(id(51)); },
         Screen::Home(), 1, 1, true, 2},
        {"open a server from a conversation", {Screen::Dm(id(30)), {}}, [](Desktop& d) { d.open_server(id(52)); },
         Screen::Home(), 1, 0, false, 2},
        {"open a channel from home", {Screen::Home(), {}}, [](Desktop& d) { d.open_channel(id(1)); },
         Screen::Channel(id(1)), 1, 1, true, 1},
        {"open another channel", {Screen::Channel(id(2)), {}}, [](Desktop& d) { d.open_channel(id(1)); },
         Screen::Channel(id(1)), 1, 2, true, 1},
        {"open the channel already open", {Screen::Channel(id(1)), {}}, [](Desktop& d) { d.open_channel(id(1)); },
         Screen::Channel(id(1)), 0, 1, true, 1},
        // A conversation no page has placed yet is asked for its first page beside the read mark.
        {"open a conversation from a channel", {Screen::Channel(id(1)), {}}, [](Desktop& d) { d.open_dm(id(30)); },
         Screen::Dm(id(30)), 1, 2, true, 2},
        // Another conversation than the row before's, whose read mark and page are still on their way
        // and would hold this one's.
        {"open the conversation already open", {Screen::Dm(id(31)), {}}, [](Desktop& d) { d.open_dm(id(31)); },
         Screen::Dm(id(31)), 0, 1, true, 2},
        {"open a voice channel", {Screen::Channel(id(1)), {}}, [](Desktop& d) { d.open_voice(id(9)); },
         Screen::Channel(id(1)), 0, 0, false, 1},
        {"back with an empty history", {Screen::Channel(id(1)), {}}, [](Desktop& d) { d.go_back(); },
         Screen::Channel(id(1)), 0, 0, false, 0},
        // Back loads what a click does.
        {"back", {Screen::Settings(), {Screen::Home(), Screen::Dm(id(32))}}, [](Desktop& d) { d.go_back(); },
         Screen::Dm(id(32)), 1, 1, true, 2},
        {"back to a conversation held", {Screen::Settings(), {Screen::Dm(id(33))}},
         [](Desktop& d) {
             // An entry holding an empty list is enough for the conversation to count as held.
             // That is why this row expects one job where going back to Dm(32), with no entry put
             // in the cache, expects two.
             d.dm_message_cache[id(33)] = DirectMessages(std::vector<protocol::DmMessage>{});
             d.go_back();
         },
         Screen::Dm(id(33)), 0, 1, true, 1},
        {"back to a channel", {Screen::Settings(), {Screen::Channel(id(3))}}, [](Desktop& d) { d.go_back(); },
         Screen::Channel(id(3)), 0, 1, true, 1},
    };
    for (const auto& entry : cases) {
        desktop->screen = entry.before.screen;
        desktop->history = entry.before.history;
        desktop->generation = 100;
        // Set for every row, also those that start outside a channel, so that a cleared marker can
        // be told from one that was never there.
        desktop->watched_channel = id(1);
        desktop->pending_jobs = 0;
        desktop->pages_in_flight.clear();   // the pages the rows before asked for are not on their way
        entry.move(*desktop);
        EXPECT_EQ(desktop->screen, entry.screen) << entry.name;
        EXPECT_EQ(desktop->history.size(), entry.history_size) << entry.name;
        EXPECT_EQ(desktop->generation, 100 + entry.generation_rise) << entry.name;
        EXPECT_EQ(!desktop->watched_channel.has_value(), entry.marker_cleared) << entry.name;
        EXPECT_EQ(desktop->pending_jobs, entry.jobs_started) << entry.name;
    }
}

// No poll runs between the moves, so the test feeds in no answer that would end a request. The
// count then rises only when a move asks for a page that is not yet on its way.
TEST_F(Navigation, APageOnItsWayIsNotAskedForAgain) {
    desktop->pending_jobs = 0;
    desktop->open_channel(id(1));
    desktop->open_channel(id(1));
    desktop->open_channel(id(2));
    // Opening channel 1 a second time added no history entry, so the step back from channel 2
    // lands on channel 1.
    desktop->go_back();
    desktop->open_channel(id(1));
    EXPECT_EQ(desktop->pending_jobs, 2u) << "one first page for each channel";

    // A list with a placed message gives `load_older_messages` something to ask before. This is
    // the third job, after the two first pages.
    desktop->messages = ChannelMessages({message(5, 50)});
    desktop->load_older_messages();
    desktop->open_channel(id(2));
    desktop->open_channel(id(1));
    desktop->messages = ChannelMessages({message(5, 50)});
    // Opening a channel does not simply clear this flag: it stays set when that channel's own
    // older page is under way. With no such page, opening clears it, as the test of search and
    // paging below checks.
    EXPECT_TRUE(desktop->loading_older) << "back on the channel, its older page is still on its way";
    desktop->load_older_messages();
    EXPECT_EQ(desktop->pending_jobs, 3u) << "one older page";
}

// Back onto a channel whose first page is still counted on its way asks for none; when that page then
// turns out to have given way (it was cut for a screen no longer shown), it is asked for again while no
// page has placed the channel's list, and not once one has.
TEST_F(Navigation, AFirstPageThatGaveWayIsAskedForAgainOnceItsScreenIsBack) {
    // The rounds use channels 1 and 2, then 3 and 4, so that requests left over from the first
    // round cannot stand in for those of the second.
    for (const bool placed : {false, true}) {
        const int channel = placed ? 3 : 1;
        // A request without a message to ask before stands for the first page of the screen.
        const PageRequest first{Screen::Channel(id(channel)), std::nullopt};
        desktop->pending_jobs = 0;
        desktop->open_channel(id(channel));
        desktop->open_channel(id(channel + 1));
        desktop->go_back();
        ASSERT_TRUE(desktop->page_in_flight(first)) << placed;
        ASSERT_EQ(desktop->pending_jobs, 2u) << "back on the channel: its first page is on its way";
        // A list put in by hand stands for one a page has placed; the other round leaves the
        // channel without one.
        if (placed) desktop->messages = ChannelMessages({message(5, 50, channel)});
        // The error names the page it gives up, and the poll takes that page off those on their
        // way before deciding whether to ask again.
        desktop->result_sender.send(JobError{.chain = {}, .silent = true, .pages = {first}});
        desktop->poll();
        EXPECT_EQ(desktop->page_in_flight(first), !placed) << placed;
        // Two jobs were pending and the error ends one. Unplaced, the page is asked for anew, so 2
        // - 1 + 1 = 2; placed, nothing follows and 1 is left.
        EXPECT_EQ(desktop->pending_jobs, placed ? 1u : 2u) << placed;
    }
}

TEST_F(Navigation, OpeningAChannelResetsSearchAndPagingAndShowsTheCache) {
    desktop->search_query = "needle";
    desktop->reached_oldest = true;
    desktop->loading_older = true;
    desktop->message_cache[id(1)] = ChannelMessages({message(1, 10), message(2, 20)});
    desktop->open_channel(id(1));
    EXPECT_TRUE(desktop->search_query.empty());
    EXPECT_FALSE(desktop->reached_oldest);
    EXPECT_FALSE(desktop->loading_older);
    EXPECT_EQ(desktop->messages.size(), 2u);
    EXPECT_EQ(desktop->message_cache.at(id(1)).size(), 2u) << "copied, not moved";

    // Channel 2 has no cache entry, so the shown list must become empty instead of keeping the
    // messages of channel 1.
    desktop->open_channel(id(2));
    EXPECT_TRUE(desktop->messages.empty());
}

TEST_F(Navigation, RecentChannelsKeepTheTwoNewestWithoutDuplicates) {
    struct Step {
        int channel;
        std::vector<Uuid> recent;
    };
    // Each step builds on the one before. Opening 3 pushes out 1, the oldest; opening 2 again
    // moves it to the front and keeps 3; opening it once more changes nothing.
    const Step steps[] = {
        {1, {id(1)}},
        {2, {id(2), id(1)}},
        {3, {id(3), id(2)}},
        {2, {id(2), id(3)}},
        {2, {id(2), id(3)}},
    };
    // A location is saved only with a server selected, so without this line there would be no file
    // to compare.
    desktop->selected_server = id(50);
    for (const auto& step : steps) {
        desktop->open_channel(id(step.channel));
        EXPECT_EQ(desktop->recent_text_channels, step.recent) << "after opening " << step.channel;
        // The file is read only after the write has finished, or it could still hold the location
        // of the step before.
        wait_for_settings_writes(*desktop);
        const auto saved = load_last_location();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->server, id(50));
        EXPECT_EQ(saved->channel, id(step.channel));
        EXPECT_EQ(saved->recent_text_channels, step.recent);
    }
}

TEST_F(Navigation, OpeningAChannelWithNoServerSelectedSavesNothing) {
    desktop->open_channel(id(1));
    // The list in memory is kept up even though nothing goes to the file.
    EXPECT_EQ(desktop->recent_text_channels, std::vector<Uuid>{id(1)});
    wait_for_settings_writes(*desktop);
    EXPECT_FALSE(load_last_location());
}

TEST_F(Navigation, OpeningAServerRestoresItsSavedChannelOnly) {
    desktop->servers = {server(50, "First"), server(51, "Second")};
    // Differs from the list in `last_location` on purpose, so that the saved file shows which of
    // the two was used.
    desktop->recent_text_channels = {id(7)};
    desktop->last_location = LastLocation{id(50), id(3), {id(3), id(4)}};

    desktop->open_server(id(50));
    EXPECT_EQ(desktop->selected_server, id(50));
    EXPECT_EQ(desktop->restore_target, (RestoreTarget{id(50), id(3)}));
    EXPECT_EQ(desktop->server_name_input, "First");

    desktop->open_server(id(51));
    // The saved channel belongs to server 50, so server 51 gets a target without a channel.
    EXPECT_EQ(desktop->restore_target, (RestoreTarget{id(51), std::nullopt}));
    wait_for_settings_writes(*desktop);
    const auto saved = load_last_location();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->server, id(51));
    EXPECT_FALSE(saved->channel) << "another server's channel is not carried over";
    EXPECT_EQ(saved->recent_text_channels, (std::vector<Uuid>{id(3), id(4)})) << "the file's list, not the field";

    desktop->last_location.reset();   // as when no file could be read at the start
    desktop->open_server(id(52));
    wait_for_settings_writes(*desktop);
    // The file on disk still held channels 3 and 4 from the step before. The location held in
    // memory decides, and with that reset the field's {7} is written.
    EXPECT_EQ(load_last_location()->recent_text_channels, std::vector<Uuid>{id(7)}) << "without a file, the field";
    // Server 52 is not in `servers`, so there is no name to show, and that of the server before
    // must not stay.
    EXPECT_TRUE(desktop->server_name_input.empty());
}

TEST_F(Navigation, AnotherServerStartsWithoutTheListsOfTheFirst) {
    auto fill = [&] {
        desktop->channels = {channel(1, "text")};
        desktop->members = {protocol::Member{}};
        desktop->control_requests = {protocol::RemoteAccessRequest{}};
        desktop->created_invite = "https://example.org/invite/first";
    };
    desktop->members_open = true;
    desktop->control_window_open = true;
    desktop->open_server(id(50));
    const std::size_t jobs_after_first = desktop->pending_jobs;
    // Filled after the first opening, since opening a server that was not selected empties these
    // lists.
    fill();

    desktop->open_server(id(50));
    EXPECT_EQ(desktop->pending_jobs, jobs_after_first)
        << "the same server again: only its channels, which wait behind the list still on its way";
    EXPECT_EQ(desktop->channels.size(), 1u);
    EXPECT_EQ(desktop->members.size(), 1u);
    EXPECT_TRUE(desktop->created_invite);

    desktop->open_server(id(51));
    EXPECT_TRUE(desktop->channels.empty());
    EXPECT_TRUE(desktop->members.empty());
    EXPECT_TRUE(desktop->control_requests.empty());
    EXPECT_FALSE(desktop->created_invite);
    // Three jobs: the channels, the members and the control requests.
    EXPECT_EQ(desktop->pending_jobs, jobs_after_first + 3) << "channels, and the open windows' lists reloaded";
}

TEST_F(Navigation, AnUnsavableLocationIsReportedAndNavigationGoesOn) {
    // A plain file where the settings folder should be (the folder the start made taken away): nothing
    // can be written below it.
    std::filesystem::remove_all(home.config_home() / "Kestrion");
    std::filesystem::create_directories(home.config_home() / "Kestrion");
    // The outer folder has to exist for this file to be created; the file then blocks the inner
    // folder of the same name.
    std::ofstream(home.config_home() / "Kestrion" / "Kestrion") << "not a folder";
    desktop->open_server(id(50));
    wait_for_settings_writes(*desktop);
    ASSERT_TRUE(desktop->status);
    // `rfind` from position 0 tests only the start of the line, as the rest is the reason for the
    // failure and may differ between systems.
    EXPECT_EQ(desktop->status->rfind("Could not save your last server: ", 0), 0u) << *desktop->status;
    EXPECT_EQ(desktop->selected_server, id(50));

    desktop->open_channel(id(1));
    // Checked before the wait: the screen changes without waiting for the save, whose failure
    // shows only afterwards.
    EXPECT_EQ(desktop->screen, Screen::Channel(id(1))) << "at once";
    wait_for_settings_writes(*desktop);
    ASSERT_TRUE(desktop->status);
    EXPECT_EQ(desktop->status->rfind("Could not save your last channel: ", 0), 0u) << *desktop->status;
}

TEST_F(Navigation, GoingBackShowsTheCachedListOfTheScreenReturnedToWithItsOwnPaging) {
    struct Case {
        const char* name;
        bool reaches_oldest;
    };
    // Short or not, a list reaches the oldest message only when a page said so.
    const Case cases[] = {{"a page said it reaches the oldest", true}, {"no page said so", false}};
    for (const auto& entry : cases) {
        desktop->dm_message_cache[id(30)] = DirectMessages({dm_message(1, 10, 30, "k")}, entry.reaches_oldest);
        desktop->history = {Screen::Dm(id(30))};
        desktop->search_query = "kept";
        // Starts as the opposite of what is expected, so a step back that left the flag untouched
        // would fail in both rows.
        desktop->reached_oldest = !entry.reaches_oldest;
        desktop->go_back();
        EXPECT_EQ(desktop->dm_messages.size(), 1u) << entry.name;
        // Going back keeps the search, whereas opening a channel clears it.
        EXPECT_EQ(desktop->search_query, "kept") << entry.name;
        EXPECT_EQ(desktop->reached_oldest, entry.reaches_oldest) << entry.name;
    }
}

TEST_F(Navigation, LoadingOlderMessages) {
    desktop->screen = Screen::Dm(id(30));
    desktop->pending_jobs = 0;
    desktop->load_older_messages();
    EXPECT_FALSE(desktop->reached_oldest) << "nothing joined has nothing to ask before, and claims nothing";
    EXPECT_EQ(desktop->pending_jobs, 0u);

    // The list is no longer empty, but an unjoined message has no known place among the others, so
    // it cannot mark where an older page would end.
    desktop->dm_messages.add_unjoined(dm_message(4, 40, 30, "k"));
    desktop->load_older_messages();
    EXPECT_EQ(desktop->pending_jobs, 0u) << "a send's answer alone is not asked before";

    desktop->screen = Screen::Channel(id(1));
    desktop->reached_oldest = false;
    desktop->messages = ChannelMessages({message(5, 50)});
    desktop->load_older_messages();
    EXPECT_TRUE(desktop->loading_older);
    EXPECT_EQ(desktop->pending_jobs, 1u);
    desktop->load_older_messages();
    EXPECT_EQ(desktop->pending_jobs, 1u) << "one page at a time";

    // Cleared by hand so that the flag cannot be what stops the next call. The list still holds
    // message 5, which leaves the settings screen as the reason that no job starts.
    desktop->loading_older = false;
    desktop->screen = Screen::Settings();
    desktop->load_older_messages();
    EXPECT_EQ(desktop->pending_jobs, 1u);
}

}  // namespace
}  // namespace kestrion::gui::test
