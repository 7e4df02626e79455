#include "gui/views/widgets.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include <unicode/utf8.h>

#include "gui/text/shortened_words.hpp"
#include "gui/text/shown_names.hpp"
#include "gui/text/text_layout.hpp"
#include "gui/text/visible_text.hpp"

namespace kestrion::gui {
namespace {

constexpr float spinner_segments = 24;
constexpr float spinner_turn_seconds = 1.2f;
// Twenty steps a second read as a smooth turn and cost an idle window little.
constexpr auto spinner_step = std::chrono::milliseconds(50);
constexpr float pi = std::numbers::pi_v<float>;
constexpr std::string_view ellipsis = "…";
constexpr float widest_tooltip = 640;
// The longest words a message that must be fitted keeps whole, and then, where that is not enough.
constexpr std::size_t word_lengths_kept[] = {40, 16};

const char* begin_of(std::string_view value) { return value.data(); }
const char* end_of(std::string_view value) { return value.data() + value.size(); }

// The label drawn over an item that has just been laid out, centred in it.
void draw_label_over_last_item(std::string_view label, ImU32 colour) {
    const auto min = ImGui::GetItemRectMin();
    const auto max = ImGui::GetItemRectMax();
    const auto size = visible_text_size(label);
    // A label wider than its item shows its start, not its middle.
    const ImVec2 at{std::floor(min.x + std::max(max.x - min.x - size.x, 0.0f) * 0.5f),
                    std::floor(min.y + (max.y - min.y - size.y) * 0.5f)};
    auto* draw_list = ImGui::GetWindowDrawList();
    draw_list->PushClipRect(min, max, true);
    draw_visible_text(*draw_list, at, colour, label);
    draw_list->PopClipRect();
}

// `text` with its middle given way to "…", as little of it as lets the rest take no more than `rows`
// rows of `width`: its start (what happened) and, a little more of it, its end (why, and what comes
// next) stay.
std::string middle_cut(const std::string& text, float width, std::size_t rows) {
    std::vector<std::size_t> starts;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t index = 0; index < length;) {
        starts.push_back(static_cast<std::size_t>(index));
        U8_FWD_1(bytes, index, length);
    }
    const auto kept = [&](std::size_t characters) {
        const std::size_t head = characters * 2 / 5;
        const std::size_t tail_from = starts.size() - (characters - head);
        return text.substr(0, head < starts.size() ? starts[head] : text.size()) + std::string(ellipsis) +
               text.substr(starts[tail_from]);
    };
    std::size_t low = 0;
    std::size_t high = starts.empty() ? 0 : starts.size() - 1;
    while (low < high) {
        const std::size_t middle = (low + high + 1) / 2;
        if (remembered_text_layout(kept(middle), width).line_count() <= rows) low = middle;
        else high = middle - 1;
    }
    return kept(low);
}

}  // namespace

ImVec4 to_imvec4(Rgb colour) {
    return {static_cast<float>(colour.red) / 255.0f, static_cast<float>(colour.green) / 255.0f,
            static_cast<float>(colour.blue) / 255.0f, 1.0f};
}

ImU32 to_imu32(Rgb colour) { return IM_COL32(colour.red, colour.green, colour.blue, 255); }

void text(std::string_view value) { visible_text(value); }

void text_coloured(std::string_view value, Rgb colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colour));
    text(value);
    ImGui::PopStyleColor();
}

void strong_text(std::string_view value) { text_coloured(value, colour::white); }

void weak_text(std::string_view value) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    text(value);
    ImGui::PopStyleColor();
}

void wrapped_text(std::string_view value) { visible_wrapped_text(value); }

void warning_text(std::string_view value) {
    constexpr float warning_width = 380.0f;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + warning_width);
    text_coloured(value, colour::warning);
    ImGui::PopTextWrapPos();
}

void copy_to_clipboard(const std::string& value, std::optional<std::string>& status) {
    ImGui::SetClipboardText(value.c_str());
    status = "Copied";
}

void weak_wrapped_text(std::string_view value) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    wrapped_text(value);
    ImGui::PopStyleColor();
}

void hover_text(std::string_view value) {
    if (!ImGui::IsItemHovered()) return;
    const auto& style = ImGui::GetStyle();
    const float room = ImGui::GetMainViewport()->WorkSize.x - style.WindowPadding.x * 4;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(std::max(std::min(room, widest_tooltip), ImGui::GetFontSize()));
    // A tooltip often shows a name whole: its direction controls are not honoured there either.
    text(without_direction_controls(value));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

std::string fit_to_width(std::string_view value, float width) {
    // The font stops measuring at the given width, so a name of any length costs only what fits. The
    // direction controls it leaves out take no room in the atlas (they are invisible glyphs there).
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const auto fitting_end = [&](float room) {
        const char* rest = end_of(value);
        font->CalcTextSizeA(size, std::max(room, 0.0f), 0.0f, begin_of(value), end_of(value), &rest);
        return static_cast<std::size_t>(rest - begin_of(value));
    };
    // The font stops before a character that would reach its limit, so a text exactly as wide as the
    // room is measured against a little more room.
    {
        const char* rest = end_of(value);
        const float whole = font->CalcTextSizeA(size, width + 1.0f, 0.0f, begin_of(value), end_of(value), &rest).x;
        if (rest == end_of(value) && whole <= width) return name_as_shown(value);
    }
    // The longest start of the text, ending between two characters, that leaves room for the ellipsis,
    // which stays inside the name's isolate: a right-to-left name is cut at its left.
    std::string_view kept = value.substr(0, fitting_end(width - ImGui::CalcTextSize(begin_of(ellipsis), end_of(ellipsis)).x));
    while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
    return name_as_shown(std::string(kept) + std::string(ellipsis));
}

std::string fit_name(std::string_view prefix, std::string_view name, std::string_view suffix, float width) {
    const float fixed = ImGui::CalcTextSize(begin_of(prefix), end_of(prefix)).x +
                        ImGui::CalcTextSize(begin_of(suffix), end_of(suffix)).x;
    return std::string(prefix) + fit_to_width(name, width - fixed) + std::string(suffix);
}

void fitted_text(std::string_view value, std::optional<Rgb> colour, float width) {
    if (width <= 0) width = ImGui::GetContentRegionAvail().x;
    const std::string shown = fit_to_width(value, width);
    if (colour) text_coloured(shown, *colour);
    else text(shown);
    if (shown.find(value) == std::string::npos) hover_text(value);
}

void fitted_message(std::string_view value, Rgb colour, float width, std::size_t most_rows) {
    width = std::max(width, 1.0f);
    // Server text inside our words steers none of them.
    std::string shown = without_direction_controls(value);
    if (shown.find('\n') == std::string::npos && line_width_up_to(shown, width + 1.0f) <= width) {
        fitted_text(value, colour, width);
        return;
    }
    // Long words give way first, and further where the rows are still too few, before the message's
    // middle: a path at the end of a message would otherwise take its reason with it.
    const std::string plain = std::move(shown);
    for (const std::size_t longest : word_lengths_kept) {
        shown = with_long_words_shortened(plain, longest);
        if (remembered_text_layout(shown, width).line_count() <= most_rows) break;
    }
    if (remembered_text_layout(shown, width).line_count() > most_rows) shown = middle_cut(shown, width, most_rows);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colour));
    draw_text_layout(shown, remembered_text_layout(shown, width), {}, Room::used);
    ImGui::PopStyleColor();
    hover_text(value);
}

bool text_button(const char* id, std::string_view label, ImVec2 size, bool enabled) {
    const auto& style = ImGui::GetStyle();
    const auto label_size = visible_text_size(label);
    if (size.x <= 0) size.x = label_size.x + style.FramePadding.x * 2;
    if (size.y <= 0) size.y = label_size.y + style.FramePadding.y * 2;
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::Button(id, size);
    draw_label_over_last_item(label, ImGui::GetColorU32(ImGuiCol_Text));
    if (!enabled) ImGui::EndDisabled();
    return clicked && enabled;
}

bool text_selectable(const char* id, std::string_view label, bool selected, Rgb colour, bool fit) {
    const auto label_size = visible_text_size(label);
    // A fitted label gets the frame padding on both sides, so its highlight does not end at its letters.
    const float padding = fit ? ImGui::GetStyle().FramePadding.x : 0.0f;
    const bool clicked = ImGui::Selectable(id, selected, 0, ImVec2(fit ? label_size.x + padding * 2 : 0, label_size.y));
    const auto min = ImGui::GetItemRectMin();
    const auto max = ImGui::GetItemRectMax();
    const float left = fit ? std::floor(min.x + (max.x - min.x - label_size.x) * 0.5f) : min.x;
    auto* draw_list = ImGui::GetWindowDrawList();
    draw_list->PushClipRect(min, max, true);
    draw_visible_text(*draw_list, {left, min.y + (max.y - min.y - label_size.y) * 0.5f}, to_imu32(colour), label);
    draw_list->PopClipRect();
    return clicked;
}

void spinner(float radius, GuiContext* repaint) {
    if (repaint != nullptr) repaint->request_repaint_after(spinner_step);
    const auto at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({radius * 2, radius * 2});
    const ImVec2 centre{at.x + radius, at.y + radius};
    const auto start = static_cast<float>(std::fmod(ImGui::GetTime() / spinner_turn_seconds, 1.0) * 2 * pi);
    auto* draw_list = ImGui::GetWindowDrawList();
    draw_list->PathArcTo(centre, radius * 0.8f, start, start + pi * 1.5f, static_cast<int>(spinner_segments));
    draw_list->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, radius * 0.3f);
}

BoxedGroup::BoxedGroup(ImVec2 margin_min, ImVec2 margin_max, float rounding, std::optional<Rgb> fill,
                       std::optional<Rgb> border)
    : margin_max_(margin_max), rounding_(rounding), fill_(fill), border_(border) {
    splitter_.Split(ImGui::GetWindowDrawList(), 2);
    splitter_.SetCurrentChannel(ImGui::GetWindowDrawList(), 1);
    start_ = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({start_.x + margin_min.x, start_.y + margin_min.y});
    ImGui::BeginGroup();
}

BoxedGroup::~BoxedGroup() { end(); }

void BoxedGroup::end() {
    if (ended_) return;
    ended_ = true;
    ImGui::EndGroup();
    const auto content_max = ImGui::GetItemRectMax();
    const ImVec2 max{std::max(content_max.x + margin_max_.x, start_.x + min_width_), content_max.y + margin_max_.y};
    max_ = max;
    auto* draw_list = ImGui::GetWindowDrawList();
    splitter_.SetCurrentChannel(draw_list, 0);
    if (fill_) draw_list->AddRectFilled(start_, max, to_imu32(*fill_), rounding_);
    if (border_) draw_list->AddRect(start_, max, to_imu32(*border_), rounding_);
    splitter_.Merge(draw_list);
    // The box itself is the item that follows in the layout.
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy({max.x - start_.x, max.y - start_.y});
}

}  // namespace kestrion::gui

namespace kestrion::gui {

FontAt::FontAt(ImFont* font, float points) : font_(font ? font : ImGui::GetFont()), saved_scale_(font_->Scale) {
    font_->Scale = points / font_->FontSize;
    ImGui::PushFont(font_);
}

FontAt::~FontAt() {
    // Restored first: popping recomputes the size of the font below, which may be this one.
    font_->Scale = saved_scale_;
    ImGui::PopFont();
}

}  // namespace kestrion::gui
