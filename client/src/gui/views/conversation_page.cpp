#include "gui/views/conversation_page.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/message_row.hpp"
#include "gui/views/unicode_text.hpp"
#include "gui/views/view_services.hpp"
#include "gui/views/widgets.hpp"

namespace kestrion::gui {
namespace {

constexpr float older_page_distance = 480;
constexpr float loading_spinner_radius = 7;

MessageRow row_of(const Desktop& desktop, std::string_view author, std::string_view content, std::int64_t created_at,
                  const std::optional<protocol::Attachment>& attachment) {
    MessageRow row{author, content, created_at};
    if (attachment) {
        row.attachment = &*attachment;
        if (const auto texture = desktop.textures.find(attachment->id); texture != desktop.textures.end())
            row.picture = texture->second.get();
        row.picture_failed = desktop.failed_media.contains(attachment->id);
    }
    return row;
}

// The rows to show, in list order.
std::vector<MessageRow> shown_rows(const Desktop& desktop, std::string_view query, std::string_view peer_label,
                                   const std::string& own_key) {
    std::vector<MessageRow> rows;
    if (desktop.screen.is_channel()) {
        rows.reserve(desktop.messages.size());
        for (const auto& message : desktop.messages) {
            if (!query.empty() && !matches_query(message.content, query) && !matches_query(message.sender_name, query))
                continue;
            rows.push_back(row_of(desktop, message.sender_name, message.content, message.created_at, message.attachment));
        }
    } else {
        rows.reserve(desktop.dm_messages.size());
        for (const auto& message : desktop.dm_messages) {
            if (!query.empty() && !matches_query(message.content, query)) continue;
            const std::string_view label = message.sender_key == own_key ? std::string_view("You") : peer_label;
            rows.push_back(row_of(desktop, label, message.content, message.created_at, message.attachment));
        }
    }
    return rows;
}

std::optional<std::string> heading_of(const Desktop& desktop) {
    if (desktop.screen.is_channel()) {
        for (const auto& channel : desktop.channels)
            if (channel.id == desktop.screen.id) return "#  " + channel.name;
        return std::nullopt;
    }
    for (const auto& conversation : desktop.dm_conversations)
        if (conversation.id == desktop.screen.id) return conversation.peer_name;
    return std::string("Direct message");
}

// The first loaded message's id: when it changes to an older one, the rows put above it are added to
// the scroll position so that the rows in view stay where they were.
std::optional<Uuid> first_loaded(const Desktop& desktop) {
    if (desktop.screen.is_channel()) {
        if (!desktop.messages.empty()) return desktop.messages.front().id;
    } else if (!desktop.dm_messages.empty()) {
        return desktop.dm_messages.front().id;
    }
    return std::nullopt;
}

int storage_key(const Uuid& id) { return static_cast<int>(std::hash<Uuid>{}(id)); }

}  // namespace

void draw_conversation_page(Desktop& desktop, ViewServices& services) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         desktop.services.clock->wall_now().time_since_epoch()).count();
    const auto heading = heading_of(desktop);
    if (heading) {
        ImGui::PushFont(services.fonts.heading);
        fitted_text(*heading);
        ImGui::PopFont();
    }
    if (desktop.loading_older) {
        spinner(loading_spinner_radius);
        ImGui::SameLine();
        weak_text("Loading earlier messages…");
    }

    const auto query = prepare_query(desktop.search_query);
    const auto own_key = desktop.own_public_key();
    const auto rows = shown_rows(desktop, query, heading.value_or("Direct message"), own_key);

    // Which rows are in view: heights are measured for all, rows are drawn only where they show.
    const float view_top = ImGui::GetScrollY();
    const float view_bottom = view_top + ImGui::GetWindowHeight();
    const bool at_bottom = view_top >= ImGui::GetScrollMaxY();
    std::vector<float> heights(rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) heights[index] = message_height(rows[index], now, services);

    auto* storage = ImGui::GetStateStorage();
    const ImGuiID first_key = ImGui::GetID("##first-loaded");
    if (const auto first = first_loaded(desktop)) {
        const int previous = storage->GetInt(first_key, 0);
        if (previous != 0 && previous != storage_key(*first) && query.empty() && !at_bottom) {
            // Older rows arrived above: keep the rows in view in place.
            std::size_t kept = 0;
            for (std::size_t index = 0; index < rows.size(); ++index) {
                const auto& candidate = desktop.screen.is_channel() ? desktop.messages[index].id : desktop.dm_messages[index].id;
                if (storage_key(candidate) == previous) {
                    kept = index;
                    break;
                }
            }
            float added = 0;
            for (std::size_t index = 0; index < kept; ++index) added += heights[index];
            if (added > 0) ImGui::SetScrollY(view_top + added);
        }
        storage->SetInt(first_key, storage_key(*first));
    }

    const float content_top = ImGui::GetCursorPosY();
    float y = content_top;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (y + heights[index] >= view_top && y <= view_bottom) {
            ImGui::SetCursorPosY(y);
            message(rows[index], static_cast<int>(index), now, services);
            // A row in view takes the room it really took, so rows never overlap.
            y = std::max(y + heights[index], ImGui::GetCursorPosY());
        } else {
            y += heights[index];
        }
    }
    ImGui::SetCursorPosY(y);
    if (!query.empty() && rows.empty()) weak_text("No matches in loaded messages. Scroll up to search earlier messages.");
    ImGui::Dummy({0, 0});

    // Sticking to the end: the page stays at the end as messages arrive while it is scrolled there.
    const float content_height = ImGui::GetCursorPosY();
    float visible_top = view_top;
    if (at_bottom) {
        ImGui::SetScrollHereY(1.0f);
        visible_top = std::max(0.0f, content_height - ImGui::GetWindowHeight());
    }
    if (!desktop.reached_oldest && !desktop.loading_older && visible_top <= older_page_distance)
        desktop.load_older_messages();
}

}  // namespace kestrion::gui
