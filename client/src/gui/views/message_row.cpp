#include "gui/views/message_row.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include <imgui.h>

#include "gui/views/attachment_line.hpp"
#include "gui/views/message_time.hpp"
#include "gui/views/told_apart.hpp"
#include "gui/text/text_layout.hpp"
#include "gui/text/unicode_text.hpp"
#include "gui/text/visible_text.hpp"
#include "gui/views/view_services.hpp"
#include "gui/views/widgets.hpp"

namespace kestrion::gui {
namespace {

const ImVec2 row_margin{8, 6};
constexpr float row_rounding = 8;
const ImVec2 badge_margin{10, 6};
constexpr float badge_rounding = 16;
constexpr float picture_rounding = 10;
constexpr float row_end_gap = 3;
constexpr float row_spinner_radius = 6;
// The text of a message still on its way is drawn faint, as it is not the conversation's yet.
constexpr float on_its_way_alpha = 0.6f;
// An outgoing message's buttons are in the small text style and only as tall as its line needs.
constexpr float action_padding_y = 3;

struct RowParts {
    std::string letter;
    std::optional<std::string> time;
    std::optional<AttachmentLine> line;
    std::optional<PictureSize> picture;
};

RowParts row_parts(const MessageRow& row, std::int64_t now, float available_width) {
    RowParts parts;
    parts.letter = avatar_letter(row.author);
    if (!row.outgoing) parts.time = message_time_label(row.created_at, now);
    // A picture that cannot be drawn (no pixels) counts as one that failed to load.
    std::optional<PictureSize> picture;
    if (row.picture) picture = picture_draw_size(row.picture->width(), row.picture->height(), available_width);
    if (row.attachment)
        parts.line = attachment_line(*row.attachment, row.picture_failed || (row.picture && !picture), row.picture != nullptr);
    if (picture) parts.picture = picture;
    return parts;
}

float small_line_height(ViewServices& services) {
    ImGui::PushFont(services.fonts.small);
    const float height = ImGui::GetTextLineHeight();
    ImGui::PopFont();
    return height;
}

// The width of the column right of the badge, from the row's available width: measuring and drawing
// take it from here alike, so both lay the text out in the same lines.
float text_column_width(std::string_view letter, float available) {
    const float badge_width = ImGui::CalcTextSize(letter.data(), letter.data() + letter.size(), false).x + badge_margin.x * 2;
    return std::max(available - row_margin.x * 2 - badge_width - ImGui::GetStyle().ItemSpacing.x, 1.0f);
}

float action_height(ViewServices& services) {
    return small_line_height(services) + action_padding_y * 2;
}

// The two lines under an outgoing message's text that did not go: why, and what may be done.
float outgoing_lines_height(const OutgoingState& state, ViewServices& services) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    float height = 0;
    if (!state.reason.empty()) height += spacing + small_line_height(services);
    if (!state.actions.empty()) height += spacing + action_height(services);
    return height;
}

float measure_height(const MessageRow& row, float available, ViewServices& services) {
    // Only what decides the height: the badge's width (it narrows the text column), the text's lines,
    // whether there is an attachment line and the picture.
    const auto& style = ImGui::GetStyle();
    const float badge_height = ImGui::GetTextLineHeight() + badge_margin.y * 2;
    const float column_width = text_column_width(avatar_letter(row.author), available);
    float column = std::max(ImGui::GetTextLineHeight(), small_line_height(services));
    if (!row.text.empty())
        column += style.ItemSpacing.y + text_layout_height(remembered_text_layout(row.text, column_width));
    std::optional<PictureSize> picture;
    if (row.attachment) {
        if (row.picture) picture = picture_draw_size(row.picture->width(), row.picture->height(), available);
        const bool loading = !row.attachment->expired && !row.picture_failed && is_picture(*row.attachment) && !row.picture;
        column += style.ItemSpacing.y +
                  (loading ? std::max(row_spinner_radius * 2, ImGui::GetTextLineHeight()) : ImGui::GetTextLineHeight());
    }
    if (row.outgoing) column += outgoing_lines_height(*row.outgoing, services);
    float height = std::max(badge_height, column) + row_margin.y * 2 + style.ItemSpacing.y;
    if (picture) height += picture->height + style.ItemSpacing.y;
    return height + row_end_gap + style.ItemSpacing.y;
}

// Measuring every loaded message in every frame costs more than drawing the few in view, and the
// answer only changes with what is measured: heights are remembered by a digest of those inputs.
class HeightMemo {
public:
    float height(const MessageRow& row, ViewServices& services) {
        const float available = ImGui::GetContentRegionAvail().x;
        const auto key = digest(row, available);
        if (const auto known = heights_.find(key); known != heights_.end()) return known->second;
        if (heights_.size() >= max_entries) heights_.clear();
        const float measured = measure_height(row, available, services);
        heights_.emplace(key, measured);
        return measured;
    }

private:
    // Several times the rows a conversation keeps at its newest (and a new one for every message of a
    // busy channel), so a frame rarely measures more than the rows near the view.
    static constexpr std::size_t max_entries = 1 << 15;

    static std::size_t digest(const MessageRow& row, float available) {
        std::size_t value = std::hash<std::string_view>{}(row.text);
        const auto mix = [&value](std::size_t part) { value ^= part + 0x9e3779b97f4a7c15ULL + (value << 6) + (value >> 2); };
        mix(std::hash<std::string_view>{}(row.author));
        mix(std::hash<float>{}(available));
        // The text's lines change when the atlas is built again with its characters.
        mix(font_identity());
        mix(std::hash<float>{}(ImGui::GetStyle().ItemSpacing.y));
        if (row.attachment) {
            mix(static_cast<std::size_t>(row.attachment->expired) | static_cast<std::size_t>(row.picture_failed) << 1 |
                static_cast<std::size_t>(is_picture(*row.attachment)) << 2 | 1u << 3);
            if (row.picture) mix(row.picture->width() * 65537 + row.picture->height());
        }
        if (row.outgoing) {
            mix(std::hash<std::string_view>{}(row.outgoing->reason));
            mix(row.outgoing->actions.size() << 1 | 1);
        }
        return value;
    }

    std::unordered_map<std::size_t, float> heights_;
};

}  // namespace

float message_height(const MessageRow& row, std::int64_t, ViewServices& services) {
    static HeightMemo memo;
    return memo.height(row, services);
}

namespace {

// In place of the time: what became of a message of the user's own. Nothing turns while it is on its
// way, so a send the server holds costs no frames.
void draw_outgoing_label(const OutgoingState& state, ViewServices& services) {
    ImGui::SameLine();
    ImGui::PushFont(services.fonts.small);
    text_coloured(state.label, state.colour);
    ImGui::PopFont();
}

std::optional<std::size_t> draw_outgoing_lines(const OutgoingState& state, float column_width, ViewServices& services) {
    ImGui::PushFont(services.fonts.small);
    if (!state.reason.empty()) fitted_text(state.reason, colour::muted_text, column_width);
    std::optional<std::size_t> clicked;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {ImGui::GetStyle().FramePadding.x, action_padding_y});
    for (std::size_t action = 0; action < state.actions.size(); ++action) {
        if (action != 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(action));
        if (text_button("##action", state.actions[action])) clicked = action;
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    ImGui::PopFont();
    return clicked;
}

}  // namespace

std::optional<std::size_t> message(const MessageRow& row, int index, std::int64_t now, ViewServices& services) {
    const float available = ImGui::GetContentRegionAvail().x;
    const auto parts = row_parts(row, now, available);
    const float column_width = text_column_width(parts.letter, available);
    ImGui::PushID(index);

    BoxedGroup frame(row_margin, row_margin, row_rounding);
    {
        // An author told apart from a look-alike has the fill of the key, never the one everyone else has.
        const Rgb fill = row.author_tag ? avatar_fill_of(row.author_key) : colour::avatar_fill;
        BoxedGroup badge(badge_margin, badge_margin, badge_rounding, fill);
        strong_text(parts.letter);
    }
    ImGui::SameLine();
    ImGui::BeginGroup();
    // The time keeps its whole width; the name takes what the line has left and is cut to it.
    float time_room = 0;
    if (parts.time || row.outgoing) {
        ImGui::PushFont(services.fonts.small);
        time_room = (parts.time ? ImGui::CalcTextSize(parts.time->c_str()).x : visible_text_size(row.outgoing->label).x) +
                    ImGui::GetStyle().ItemSpacing.x;
        ImGui::PopFont();
    }
    // The tag keeps its whole width too: it is what a copied name cannot show.
    float tag_room = 0;
    if (row.author_tag) {
        ImGui::PushFont(services.fonts.small);
        tag_room = visible_text_size(*row.author_tag).x + ImGui::GetStyle().ItemSpacing.x;
        ImGui::PopFont();
    }
    fitted_text(row.author, colour::white, std::max(column_width - time_room - tag_room, 1.0f));
    if (row.author_tag) {
        ImGui::SameLine();
        ImGui::PushFont(services.fonts.small);
        text_coloured(*row.author_tag, colour::accent);
        ImGui::PopFont();
        hover_text("Public key: " + std::string(row.author_key));
    }
    if (parts.time) {
        ImGui::SameLine();
        ImGui::PushFont(services.fonts.small);
        text_coloured(*parts.time, colour::muted_text);
        ImGui::PopFont();
        if (const auto full = message_time_tooltip(row.created_at)) hover_text(*full);
    }
    if (row.outgoing) draw_outgoing_label(*row.outgoing, services);
    const bool faint = row.outgoing && row.outgoing->on_its_way;
    if (faint) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * on_its_way_alpha);
    if (!row.text.empty()) draw_text_layout(row.text, remembered_text_layout(row.text, column_width), {&services.links, to_imu32(colour::accent)});
    if (parts.line) {
        if (parts.line->loading) {
            spinner(row_spinner_radius, services.repaint);
            ImGui::SameLine();
            weak_text(parts.line->text);
        } else {
            text_coloured(parts.line->text, parts.line->colour);
        }
    }
    if (faint) ImGui::PopStyleVar();
    std::optional<std::size_t> clicked;
    if (row.outgoing) clicked = draw_outgoing_lines(*row.outgoing, column_width, services);
    ImGui::EndGroup();
    frame.end();

    if (!row.text.empty()) {
        if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(frame.min(), frame.max()) &&
            ImGui::IsMouseClicked(ImGuiMouseButton_Right))
            ImGui::OpenPopup("##message-menu");
        if (ImGui::BeginPopup("##message-menu")) {
            if (ImGui::Button("Copy message text")) {
                if (services.status) copy_to_clipboard(std::string(row.text), *services.status);
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
    }
    if (parts.picture) {
        const auto at = ImGui::GetCursorScreenPos();
        ImGui::Dummy({parts.picture->width, parts.picture->height});
        ImGui::GetWindowDrawList()->AddImageRounded(
            reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(row.picture->id())), at,
            {at.x + parts.picture->width, at.y + parts.picture->height}, {0, 0}, {1, 1}, IM_COL32_WHITE, picture_rounding);
    }
    ImGui::Dummy({0, row_end_gap});
    ImGui::PopID();
    return clicked;
}

}  // namespace kestrion::gui
