#include "gui/views/conversation_page.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/desktop/desktop.hpp"
#include "gui/desktop/shown_name.hpp"
#include "gui/views/conversation_layout.hpp"
#include "gui/views/message_row.hpp"
#include "gui/views/outgoing_rows.hpp"
#include "gui/views/told_apart.hpp"
#include "gui/text/unicode_text.hpp"
#include "gui/views/view_services.hpp"
#include "gui/views/widgets.hpp"

namespace kestrion::gui {
namespace {

constexpr float older_page_distance = 480;
constexpr float loading_spinner_radius = 7;
// Rows within this many view heights above and below the view are measured (so that their estimates
// are replaced before they show) and have their pictures loaded ahead.
constexpr double nearby_views = 1;
constexpr int first_outgoing_row_id = 1 << 30;

MessageRow row_of(const Desktop& desktop, std::string_view author, std::string_view author_key,
                  std::string_view content, std::int64_t created_at,
                  const std::optional<protocol::Attachment>& attachment) {
    MessageRow row{author, content, created_at};
    row.author_key = author_key;
    row.author_tag = told_apart(desktop).tag(author_key, author);
    if (attachment) {
        row.attachment = &*attachment;
        if (const auto texture = desktop.textures.find(attachment->id); texture != desktop.textures.end())
            row.picture = texture->second.get();
        row.picture_failed = desktop.failed_media.contains(attachment->id);
    }
    return row;
}

// The open list, as the layout reads it and as rows are drawn from it.
struct OpenList {
    ListAccess access;
    std::function<MessageRow(std::size_t)> row;
};

OpenList channel_list(const Desktop& desktop, std::string_view query) {
    const auto& messages = desktop.messages;
    return {{messages.size(), [&messages](std::size_t index) { return messages[index].id; },
             [&messages, query](std::size_t index) {
                 return matches_query(messages[index].content, query) || matches_query(messages[index].sender_name, query);
             },
             desktop.shown_messages_version},
            [&desktop, &messages](std::size_t index) {
                const auto& message = messages[index];
                return row_of(desktop, message.sender_name, message.sender_key, message.content, message.created_at,
                              message.attachment);
            }};
}

OpenList dm_list(const Desktop& desktop, std::string_view query, const std::string& peer_label,
                 const std::string& peer_key, const std::string& own_key) {
    const auto& messages = desktop.dm_messages;
    return {{messages.size(), [&messages](std::size_t index) { return messages[index].id; },
             [&messages, query](std::size_t index) { return matches_query(messages[index].content, query); },
             desktop.shown_messages_version},
            [&desktop, &messages, &peer_label, &peer_key, &own_key](std::size_t index) {
                const auto& message = messages[index];
                if (message.sender_key == own_key)
                    return row_of(desktop, "You", own_key, message.content, message.created_at, message.attachment);
                MessageRow row = row_of(desktop, peer_label, message.sender_key, message.content, message.created_at,
                                        message.attachment);
                // The peer's name is the conversation's, which the table knows under the peer's key.
                row.author_tag = told_apart(desktop).tag(peer_key, peer_label);
                return row;
            }};
}

// The page's heading: a channel's name after its symbol, or the other person's name.
struct PageHeading {
    std::string symbol;
    std::string name;
    std::string peer_key;   // of a direct conversation
};

std::optional<PageHeading> heading_of(const Desktop& desktop) {
    if (desktop.screen.is_channel()) {
        for (const auto& channel : desktop.channels)
            if (channel.id == desktop.screen.id) return PageHeading{"#  ", shown_name(channel.name)};
        return std::nullopt;
    }
    for (const auto& conversation : desktop.dm_conversations)
        if (conversation.id == desktop.screen.id)
            return PageHeading{"", shown_name(conversation.peer_name), conversation.peer_key};
    return PageHeading{"", "Direct message"};
}

// The rows whose span meets [from, to), first to last; an empty range before the first row or after
// the last, where the span lies above or below them all.
std::pair<std::size_t, std::size_t> rows_between(const RowOffsets& offsets, double from, double to) {
    if (offsets.size() == 0 || to <= 0) return {0, 0};
    if (from >= offsets.total()) return {offsets.size(), offsets.size()};
    const std::size_t first = offsets.row_at(std::max(from, 0.0));
    std::size_t end = offsets.row_at(to) + 1;
    if (offsets.offset(end - 1) >= to) --end;
    return {first, std::max(end, first)};
}

// Measures the rows near the view, so the layout holds their real heights before they are drawn.
void measure_rows(ConversationLayout& layout, const OpenList& list, std::pair<std::size_t, std::size_t> range,
                  std::int64_t now, ViewServices& services) {
    for (std::size_t row = range.first; row < range.second; ++row)
        layout.measured(row, message_height(list.row(layout.message_of(row)), now, services));
}

// The pictures of the rows in view first, then those of the rows near it, nearest first.
void want_pictures(Desktop& desktop, const ConversationLayout& layout, const OpenList& list,
                   std::pair<std::size_t, std::size_t> in_view, std::pair<std::size_t, std::size_t> nearby) {
    const auto want = [&](std::size_t row, PictureNeed need) {
        if (const auto* attachment = list.row(layout.message_of(row)).attachment) desktop.want_picture(*attachment, need);
    };
    for (std::size_t row = in_view.first; row < in_view.second; ++row) want(row, PictureNeed::in_view);
    for (std::size_t step = 1; in_view.first >= nearby.first + step || in_view.second + step <= nearby.second; ++step) {
        if (in_view.second + step <= nearby.second) want(in_view.second + step - 1, PictureNeed::nearby);
        if (in_view.first >= nearby.first + step) want(in_view.first - step, PictureNeed::nearby);
    }
}

// Whether the user moved the current window's scroll this frame: the wheel over it, or its scroll bar
// held.
bool user_scrolled() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const bool wheel = ImGui::GetIO().MouseWheel != 0 && ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
    return wheel || ImGui::GetActiveID() == ImGui::GetWindowScrollbarID(window, ImGuiAxis_Y);
}

}  // namespace

void draw_conversation_page(Desktop& desktop, ViewServices& services) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         desktop.services.clock->wall_now().time_since_epoch()).count();
    const auto heading = heading_of(desktop);
    if (heading) {
        ImGui::PushFont(services.fonts.heading);
        const std::string label = fit_name(heading->symbol, heading->name, "", ImGui::GetContentRegionAvail().x);
        text(label);
        if (label.find(heading->name) == std::string::npos) hover_text(heading->name);
        ImGui::PopFont();
        if (const auto tag = told_apart(desktop).tag(heading->peer_key, heading->name)) {
            ImGui::SameLine();
            text_coloured(*tag, colour::accent);
        }
    }
    if (desktop.loading_older) {
        spinner(loading_spinner_radius, services.repaint);
        ImGui::SameLine();
        weak_text("Loading earlier messages…");
    }

    const auto query = prepare_query(desktop.search_query);
    const auto own_key = desktop.own_public_key();
    const std::string peer_label = heading ? heading->name : "Direct message";
    const std::string peer_key = heading ? heading->peer_key : std::string();
    const OpenList list = desktop.screen.is_channel() ? channel_list(desktop, query)
                                                      : dm_list(desktop, query, peer_label, peer_key, own_key);
    auto& layout = services.layouts->of(desktop.screen);
    layout.follow(list.access, query);
    // The user's messages the server has not confirmed follow the list: a view at the newest ends on them.
    OutgoingRows outgoing(desktop, desktop.screen);
    auto& outgoing_layout = services.outgoing_layouts->of(desktop.screen);
    const ListAccess outgoing_access = outgoing.access();
    outgoing_layout.follow(outgoing_access, {});
    double outgoing_height = outgoing_layout.offsets().total();

    // Page coordinates start below the heading; the scroll position counts from the window's top.
    const double content_top = ImGui::GetCursorPosY();
    const double scroll = ImGui::GetScrollY();
    const double view_height = ImGui::GetWindowHeight();
    const bool at_end = layout.follows_end(scroll >= ImGui::GetScrollMaxY(), user_scrolled());
    const auto view_top_now = [&] { return layout.view_top(scroll - content_top, view_height - outgoing_height, at_end); };
    const double margin = view_height * nearby_views;
    double top = view_top_now();
    const auto nearby = rows_between(layout.offsets(), top - margin, top + view_height + margin);
    measure_rows(layout, list, nearby, now, services);
    // The outgoing rows' own coordinates start where the list ends.
    const auto outgoing_between = [&](double from, double to) {
        const double list_end = layout.offsets().total();
        return rows_between(outgoing_layout.offsets(), from - list_end, to - list_end);
    };
    const auto outgoing_nearby = outgoing_between(top - margin, top + view_height + margin);
    for (std::size_t row = outgoing_nearby.first; row < outgoing_nearby.second; ++row)
        outgoing_layout.measured(row, message_height(outgoing.row(row), now, services));
    outgoing_height = outgoing_layout.offsets().total();
    top = view_top_now();
    const auto in_view = rows_between(layout.offsets(), top, top + view_height);
    want_pictures(desktop, layout, list, in_view, rows_between(layout.offsets(), top - margin, top + view_height + margin));

    // This frame is drawn as if scrolled to `top` already; the window's scroll follows from the next.
    const double shift = top + content_top - scroll;
    for (std::size_t row = in_view.first; row < layout.rows() && layout.offsets().offset(row) < top + view_height; ++row) {
        // Measured again as drawn: a row the measuring above did not reach never overlaps the next.
        const std::size_t index = layout.message_of(row);
        const MessageRow shown = list.row(index);
        layout.measured(row, message_height(shown, now, services));
        ImGui::SetCursorPosY(static_cast<float>(content_top + layout.offsets().offset(row) - shift));
        message(shown, static_cast<int>(index), now, services);
    }
    layout.anchor_at(top, list.access);
    layout.drawn(at_end);
    const double list_end = layout.offsets().total();
    const auto outgoing_in_view = outgoing_between(top, top + view_height);
    for (std::size_t row = outgoing_in_view.first;
         row < outgoing_layout.rows() && list_end + outgoing_layout.offsets().offset(row) < top + view_height; ++row) {
        const MessageRow& shown = outgoing.row(row);
        outgoing_layout.measured(row, message_height(shown, now, services));
        ImGui::SetCursorPosY(static_cast<float>(content_top + list_end + outgoing_layout.offsets().offset(row) - shift));
        // Named apart from the list's rows, whose ids are list indices.
        if (const auto action = message(shown, first_outgoing_row_id + static_cast<int>(row), now, services))
            outgoing.clicked(row, *action);
    }
    outgoing_height = outgoing_layout.offsets().total();
    outgoing.act(desktop);
    ImGui::SetCursorPosY(static_cast<float>(content_top + list_end + outgoing_height));
    if (!query.empty() && layout.rows() == 0)
        weak_text("No matches in loaded messages. Scroll up to search earlier messages.");
    ImGui::Dummy({0, 0});

    // Sticking to the end: the page stays at the end as messages arrive while it is scrolled there.
    if (at_end) ImGui::SetScrollHereY(1.0f);
    else if (std::abs(shift) >= 0.5) ImGui::SetScrollY(static_cast<float>(top + content_top));
    if (top + content_top <= older_page_distance) {
        if (!desktop.reached_oldest && !desktop.loading_older) desktop.load_older_messages();
    } else if (at_end && query.empty()) {
        // Only where no older page is wanted: what is dropped would otherwise be asked for again at once.
        desktop.keep_history_at_newest();
    }
}

}  // namespace kestrion::gui
