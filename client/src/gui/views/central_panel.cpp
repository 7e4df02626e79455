#include <algorithm>
#include <string>

#include <imgui.h>

#include "gui/desktop/desktop.hpp"
#include "gui/views/composer.hpp"
#include "gui/views/conversation_page.hpp"
#include "gui/views/navigation_lists.hpp"
#include "gui/views/page_switch.hpp"
#include "gui/views/pages.hpp"
#include "gui/views/panels.hpp"
#include "gui/views/placed_window.hpp"
#include "gui/views/text_fields.hpp"
#include "gui/views/update_jobs.hpp"
#include "gui/views/view_services.hpp"
#include "gui/views/widgets.hpp"

namespace kestrion::gui {
namespace {

constexpr float search_field_width = 240;
// A status too long for its row takes a second: what went wrong, and why, stay in view. No more, so
// that the floating windows below it keep their room.
constexpr std::size_t most_status_rows = 2;
const ImVec2 sharing_banner_margin{12, 8};
constexpr float sharing_banner_rounding = 8;
constexpr int key_f = 'F';   // the window's key numbers for letters are their upper-case ASCII codes

// A line between the Back button and the tabs, as tall as the row.
void vertical_separator() {
    const auto at = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFrameHeight();
    ImGui::GetWindowDrawList()->AddLine({at.x, at.y}, {at.x, at.y + height}, ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy({1, height});
}

float small_button_width(const char* label, ViewServices& services) {
    ImGui::PushFont(services.fonts.small);
    const float width = ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2;
    ImGui::PopFont();
    return width;
}

// A button in the small text style, as tall as the row's other widgets so the row stays aligned.
bool small_button(const char* id, std::string_view label, ViewServices& services) {
    const float row_height = ImGui::GetFrameHeight();
    ImGui::PushFont(services.fonts.small);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        {ImGui::GetStyle().FramePadding.x, std::max(0.0f, (row_height - ImGui::GetFontSize()) * 0.5f)});
    const bool clicked = text_button(id, label);
    ImGui::PopStyleVar();
    ImGui::PopFont();
    return clicked;
}

// What the event streams are doing: connected, still connecting, or why live updates are unavailable.
void connection_indicator(const Desktop& desktop) {
    constexpr const char* updating = "Updating…";
    const ConnectionIndicator& indicator = desktop.live_updates.indicator;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float updating_width = ImGui::CalcTextSize(updating).x;
    const float row_end = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;
    // A reason too long for the room it has is cut; hovered, it shows whole with each stream's error.
    const float room = std::max(right - ImGui::GetWindowContentRegionMin().x - spacing - updating_width, 1.0f);
    const std::string label = fit_to_width(indicator.text, room);
    const float label_width = ImGui::CalcTextSize(label.c_str()).x;
    // Without room right of the row's buttons the indicator takes a row of its own, judged with
    // "Updating…" shown, so that what lies below does not jump whenever a job starts or ends.
    const bool beside = right - label_width - spacing - updating_width >= row_end + spacing;
    const auto place_at = [&](float x) {
        if (beside) {
            ImGui::SameLine(x);
        } else {
            ImGui::SetCursorPosX(x);
            ImGui::AlignTextToFramePadding();
        }
    };
    const float x = right - label_width;
    if (desktop.pending_jobs != 0) {
        place_at(x - spacing - updating_width);
        weak_text(updating);
        ImGui::SameLine(x);
    } else {
        place_at(x);
    }
    switch (indicator.state) {
    case StreamState::live: text_coloured(label, colour::connected); break;
    case StreamState::connecting: weak_text(label); break;
    case StreamState::unavailable: text_coloured(label, colour::warning); break;
    }
    if (indicator.detail.empty()) return;
    hover_text(label == indicator.text ? indicator.detail : indicator.text + "\n" + indicator.detail);
}

void top_bar(Desktop& desktop, ViewServices& services) {
    ImGui::PushFont(services.fonts.button);
    if (text_button("##back", "Back", {0, 0}, !desktop.history.empty())) desktop.go_back();
    ImGui::PopFont();
    ImGui::SameLine();
    vertical_separator();
    ImGui::SameLine();

    std::string direct = "Direct messages";
    if (const auto unread = unread_sum(desktop.dm_conversations); unread != 0) direct += "  (" + std::to_string(unread) + ")";
    const bool on_direct = desktop.screen.kind == Screen::Kind::DirectMessages || desktop.screen.is_dm();
    if (text_selectable("##tab-direct", direct, on_direct, colour::text, true)) switch_page(desktop, Screen::DirectMessages());
    ImGui::SameLine();
    if (text_selectable("##tab-settings", "Settings", desktop.screen.kind == Screen::Kind::Settings, colour::text, true))
        switch_page(desktop, Screen::Settings());

    ImGui::SameLine();
    if (small_button("##jump", "Jump to…", services)) {
        desktop.switcher_open = true;
        desktop.switcher_query.clear();
    }
    hover_text("Quick switcher · Ctrl+K");
    connection_indicator(desktop);
}

void update_banner(Desktop& desktop, ViewServices& services) {
    if (!desktop.update_available) return;
    const float room = ImGui::GetContentRegionAvail().x - small_button_width("Install and restart", services) -
                       ImGui::GetStyle().ItemSpacing.x;
    const std::string& version = desktop.update_available->version;
    const std::string line = fit_name("Kestrion ", version, " is available", room);
    ImGui::AlignTextToFramePadding();
    text_coloured(line, colour::positive);
    if (line.find(version) == std::string::npos) hover_text(version);
    ImGui::SameLine();
    if (small_button("##install", "Install and restart", services)) start_install(desktop);
}

void status_line(Desktop& desktop, ViewServices& services) {
    if (!desktop.status) return;
    // While the window waits to close, the line says for what, and its button ends the wait.
    const bool closing = desktop.closing_since.has_value();
    const char* button = closing ? "Quit now" : "Dismiss";
    // The text gets what the button leaves, so the button is always in the window; a text too long for
    // one row keeps its start and its end in view, and shows whole while hovered.
    const float room = ImGui::GetContentRegionAvail().x - small_button_width(button, services) -
                       ImGui::GetStyle().ItemSpacing.x;
    ImGui::AlignTextToFramePadding();
    fitted_message(*desktop.status, colour::status_text, room, most_status_rows);
    ImGui::SameLine();
    if (!small_button(closing ? "##quit-now" : "##dismiss", button, services)) return;
    if (closing) {
        desktop.services.gui->send_viewport_command(ViewportCommand::close);
    } else {
        desktop.status.reset();
    }
}

void sharing_banner(Desktop& desktop) {
    if (!desktop.screen_share_worker) return;
    bool stop = false;
    {
        BoxedGroup banner(sharing_banner_margin, sharing_banner_margin, sharing_banner_rounding, colour::sharing_banner);
        ImGui::AlignTextToFramePadding();
        strong_text("● You are sharing your screen");
        ImGui::SameLine();
        stop = text_button("##stop-sharing", "Stop sharing");
    }
    if (stop) desktop.stop_screen_share();
}

void search_row(Desktop& desktop) {
    const auto& io = ImGui::GetIO();
    const bool find_pressed = io.KeyCtrl && ImGui::IsKeyPressed(key_f);
    ImGui::SetNextItemWidth(search_field_width);
    if (find_pressed) ImGui::SetKeyboardFocusHere();
    text_field_with_hint("##search", "⌕  Search messages or sender…", desktop.search_query);
    if (!desktop.search_query.empty()) {
        ImGui::SameLine();
        if (ImGui::SmallButton("Clear")) desktop.search_query.clear();
    }
    ImGui::SameLine();
    weak_text("Ctrl+F");
}

}  // namespace

void draw_central_panel(Desktop& desktop, ViewServices& services) {
    const ImVec2 at = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    services.windows.set_central_panel({at.x, at.y, size.x, size.y});
    take_chosen_files(desktop, services);
    top_bar(desktop, services);
    ImGui::Separator();
    update_banner(desktop, services);
    // Windows stay below the status line's row, shown or not, so that they neither hide what it reports
    // nor jump when it comes and goes, and below the sharing banner, whose button ends the share.
    const float status_row_end = ImGui::GetCursorScreenPos().y + ImGui::GetFrameHeightWithSpacing();
    status_line(desktop, services);
    sharing_banner(desktop);
    services.windows.set_free_top(std::max(status_row_end, ImGui::GetCursorScreenPos().y));

    const bool conversation = desktop.screen.is_channel() || desktop.screen.is_dm();
    if (conversation) {
        search_row(desktop);
        // A conversation's own control, its search field, stays clear of the windows however many rows
        // the status line above it took (its heading is kept clear with its rows while they are few).
        services.windows.set_controls_bottom(ImGui::GetCursorScreenPos().y);
        services.windows.show_conversation(std::hash<Screen>{}(desktop.screen), ImGui::GetFrameCount());
    } else {
        services.windows.set_controls_bottom(0);
        services.windows.show_conversation(0, ImGui::GetFrameCount());
    }

    const float composer = conversation ? composer_height(services) + ImGui::GetStyle().ItemSpacing.y : 0;
    float page_height = std::max(ImGui::GetContentRegionAvail().y - composer, 1.0f);
    // The floating windows go over a message list, never over the controls of the other pages: those
    // pages keep what the windows leave them, and scroll what does not fit.
    if (conversation) {
        services.windows.forget_page();
    } else {
        // No composer: the windows' room reaches the panel's bottom.
        services.windows.set_composer_top(at.y + size.y);
        page_height = shared_page_height(services.windows, page_height);
    }
    // One scroll position per page: each conversation keeps its own.
    ImGui::PushID(static_cast<int>(std::hash<Screen>{}(desktop.screen)));
    if (ImGui::BeginChild("##page", {0, page_height}, false)) {
        if (conversation) {
            draw_conversation_page(desktop, services);
            // A short conversation's rows, all in view, stay clear of the windows too.
            const float rows_end = ImGui::GetCursorScreenPos().y;
            const bool has_rows = desktop.screen.is_channel() ? desktop.messages.size() > 0 : desktop.dm_messages.size() > 0;
            if (has_rows && ImGui::GetScrollMaxY() <= 0 && rows_end <= ImGui::GetWindowPos().y + ImGui::GetWindowHeight())
                services.windows.keep_clear_down_to(rows_end + ImGui::GetStyle().ItemSpacing.y);
        } else {
            draw_page(desktop, services);
        }
    }
    if (!conversation) note_shared_page(services.windows);
    ImGui::EndChild();
    ImGui::PopID();

    if (conversation) {
        // The windows that stay open through a call keep clear of the composer.
        services.windows.set_composer_top(ImGui::GetCursorScreenPos().y);
        ImGui::Separator();
        draw_composer(desktop, services);
    }
}

}  // namespace kestrion::gui
