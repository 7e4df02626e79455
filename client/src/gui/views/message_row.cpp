#include "gui/views/message_row.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include <imgui.h>

#include "gui/views/attachment_line.hpp"
#include "gui/views/linked_text.hpp"
#include "gui/views/message_time.hpp"
#include "gui/views/unicode_text.hpp"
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
constexpr float loading_spinner_radius = 6;

// A plain piece that ends a line is drawn without its line end, and the next piece starts a new line.
std::string_view without_line_end(std::string_view piece, bool& breaks) {
    for (const std::string_view end : {"\r\n", "\n", "\u2028", "\u2029"}) {
        if (piece.ends_with(end)) {
            breaks = true;
            return piece.substr(0, piece.size() - end.size());
        }
    }
    return piece;
}

// Lays the pieces out left to right within `width`, wrapping between pieces (a piece wider than the
// whole width wraps inside itself); draws them when `links` is given, and returns the height used.
float lay_out_text(const std::vector<TextPiece>& pieces, float width, LinkOpener* links) {
    const float line_height = ImGui::GetTextLineHeight();
    const auto origin = ImGui::GetCursorScreenPos();
    auto* draw_list = links ? ImGui::GetWindowDrawList() : nullptr;
    const auto text_colour = ImGui::GetColorU32(ImGuiCol_Text);
    float x = 0, y = 0, bottom = 0;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        const auto& piece = pieces[index];
        bool breaks = false;
        const auto shown = without_line_end(piece.text, breaks);
        const auto size = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size(), false);
        if (x > 0 && x + size.x > width) x = 0, y = bottom;
        float height = line_height;
        if (size.x > width && x == 0) {
            height = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size(), false, width).y;
            if (draw_list)
                draw_list->AddText(ImGui::GetFont(), ImGui::GetFontSize(), {origin.x, origin.y + y}, text_colour,
                                   shown.data(), shown.data() + shown.size(), width);
            x = width;
        } else {
            if (draw_list && piece.link) {
                ImGui::SetCursorScreenPos({origin.x + x, origin.y + y});
                ImGui::PushID(static_cast<int>(index));
                const bool clicked = ImGui::InvisibleButton("##link", {std::max(size.x, 1.0f), line_height});
                const bool hovered = ImGui::IsItemHovered();
                ImGui::PopID();
                const auto link_colour = to_imu32(colour::accent);
                draw_list->AddText({origin.x + x, origin.y + y}, link_colour, shown.data(), shown.data() + shown.size());
                if (hovered) {
                    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                    draw_list->AddLine({origin.x + x, origin.y + y + line_height - 1},
                                       {origin.x + x + size.x, origin.y + y + line_height - 1}, link_colour);
                }
                if (clicked) links->open(std::string(shown));
            } else if (draw_list) {
                draw_list->AddText({origin.x + x, origin.y + y}, text_colour, shown.data(), shown.data() + shown.size());
            }
            x += size.x;
        }
        bottom = std::max(bottom, y + height);
        if (breaks) x = 0, y = std::max(bottom, y + line_height), bottom = y;
    }
    if (links) {
        ImGui::SetCursorScreenPos(origin);
        ImGui::Dummy({width, bottom});
    }
    return bottom;
}

struct RowParts {
    std::string letter;
    std::optional<std::string> time;
    std::vector<TextPiece> pieces;
    std::optional<AttachmentLine> line;
    std::optional<PictureSize> picture;
};

RowParts row_parts(const MessageRow& row, std::int64_t now, float available_width) {
    RowParts parts;
    parts.letter = avatar_letter(row.author);
    parts.time = message_time_label(row.created_at, now);
    parts.pieces = linked_text(row.text);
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

float measure_height(const MessageRow& row, float available, ViewServices& services) {
    // Only what decides the height: the badge's width (it narrows the text column), the text's lines,
    // whether there is an attachment line and the picture.
    const auto& style = ImGui::GetStyle();
    const auto letter = avatar_letter(row.author);
    const float badge_width = ImGui::CalcTextSize(letter.c_str(), nullptr, false).x + badge_margin.x * 2;
    const float badge_height = ImGui::GetTextLineHeight() + badge_margin.y * 2;
    const float column_width = std::max(available - row_margin.x * 2 - badge_width - style.ItemSpacing.x, 1.0f);
    float column = std::max(ImGui::GetTextLineHeight(), small_line_height(services));
    if (!row.text.empty()) column += style.ItemSpacing.y + lay_out_text(linked_text(row.text), column_width, nullptr);
    std::optional<PictureSize> picture;
    if (row.attachment) {
        if (row.picture) picture = picture_draw_size(row.picture->width(), row.picture->height(), available);
        const bool loading = !row.attachment->expired && !row.picture_failed && is_picture(*row.attachment) && !row.picture;
        column += style.ItemSpacing.y +
                  (loading ? std::max(loading_spinner_radius * 2, ImGui::GetTextLineHeight()) : ImGui::GetTextLineHeight());
    }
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
    static constexpr std::size_t max_entries = 200000;

    static std::size_t digest(const MessageRow& row, float available) {
        std::size_t value = std::hash<std::string_view>{}(row.text);
        const auto mix = [&value](std::size_t part) { value ^= part + 0x9e3779b97f4a7c15ULL + (value << 6) + (value >> 2); };
        mix(std::hash<std::string_view>{}(row.author));
        mix(std::hash<float>{}(available));
        mix(std::hash<float>{}(ImGui::GetFontSize()));
        mix(std::hash<float>{}(ImGui::GetStyle().ItemSpacing.y));
        if (row.attachment) {
            mix(static_cast<std::size_t>(row.attachment->expired) | static_cast<std::size_t>(row.picture_failed) << 1 |
                static_cast<std::size_t>(is_picture(*row.attachment)) << 2 | 1u << 3);
            if (row.picture) mix(row.picture->width() * 65537 + row.picture->height());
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

void message(const MessageRow& row, int index, std::int64_t now, ViewServices& services) {
    const float available = ImGui::GetContentRegionAvail().x;
    const float row_right = ImGui::GetCursorScreenPos().x + available - row_margin.x;
    const auto parts = row_parts(row, now, available);
    ImGui::PushID(index);

    BoxedGroup frame(row_margin, row_margin, row_rounding);
    {
        BoxedGroup badge(badge_margin, badge_margin, badge_rounding, colour::avatar_fill);
        strong_text(parts.letter);
    }
    ImGui::SameLine();
    const float column_width = std::max(row_right - ImGui::GetCursorScreenPos().x, 1.0f);
    ImGui::BeginGroup();
    strong_text(row.author);
    if (parts.time) {
        ImGui::SameLine();
        ImGui::PushFont(services.fonts.small);
        text_coloured(*parts.time, colour::muted_text);
        ImGui::PopFont();
        if (const auto full = message_time_tooltip(row.created_at)) hover_text(*full);
    }
    if (!parts.pieces.empty()) lay_out_text(parts.pieces, column_width, &services.links);
    if (parts.line) {
        if (parts.line->loading) {
            spinner(loading_spinner_radius);
            ImGui::SameLine();
            weak_text(parts.line->text);
        } else {
            text_coloured(parts.line->text, parts.line->colour);
        }
    }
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
}

}  // namespace kestrion::gui
