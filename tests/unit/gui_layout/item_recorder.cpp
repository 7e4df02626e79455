/*
 * Stands between the views and ImGui at link time: calls to ItemAdd, Begin and BeginChild land
 * here, are noted, and go on to the toolkit with their arguments and results unchanged. The Begin
 * wrappers store each window's name under its draw list, and the item wrapper looks the name up
 * there, so a window has to be begun before its items can be named. All of it lives in file-wide
 * state that ItemRecorder switches on, empties and reads, which is why two recorders cannot live
 * at once.
 */
#include "item_recorder.hpp"

#include <algorithm>
#include <map>

#include <imgui.h>
#include <imgui_internal.h>

// ImGui's ImRect: two corners. Outside any unnamed namespace, so that the functions below that take it
// keep their external names.
struct RecordedItemBox {
    // References to this type are handed to functions compiled for ImRect, so the order and types
    // of the corners must stay the same as there.
    ImVec2 min;
    ImVec2 max;
};
using ItemBox = RecordedItemBox;

namespace {

std::vector<kestrion::testing::RecordedItem> recorded;
// Keyed by address, which another ImGui context may reuse; a recorder therefore starts and ends
// with an empty map.
std::map<const void*, std::string> window_names;
std::string focused;
bool recording = false;

kestrion::gui::Box box_of(ImVec2 min, ImVec2 max) { return {min.x, min.y, max.x - min.x, max.y - min.y}; }

}  // namespace

// The toolkit's own functions, and the ones the linker puts in their place (see layout_probe.cmake).
bool real_item_add(const ItemBox& box, ImGuiID id, const ItemBox* nav_box, int flags)
    __asm__("__real__ZN5ImGui7ItemAddERK6ImRectjPS1_i");
// The label spells out the mangled C++ name, parameter types included. If the toolkit changes this
// signature, the label must change with it.
bool recorded_item_add(const ItemBox& box, ImGuiID id, const ItemBox* nav_box, int flags)
    __asm__("__wrap__ZN5ImGui7ItemAddERK6ImRectjPS1_i");
bool real_begin(const char* name, bool* open, ImGuiWindowFlags flags) __asm__("__real__ZN5ImGui5BeginEPKcPbi");
bool recorded_begin(const char* name, bool* open, ImGuiWindowFlags flags) __asm__("__wrap__ZN5ImGui5BeginEPKcPbi");
bool real_begin_child(const char* name, const ImVec2& size, bool border, ImGuiWindowFlags flags)
    __asm__("__real__ZN5ImGui10BeginChildEPKcRK6ImVec2bi");
bool recorded_begin_child(const char* name, const ImVec2& size, bool border, ImGuiWindowFlags flags)
    __asm__("__wrap__ZN5ImGui10BeginChildEPKcRK6ImVec2bi");

bool recorded_item_add(const ItemBox& box, ImGuiID id, const ItemBox* nav_box, int flags) {
    if (recording) {
        const void* key = ImGui::GetWindowDrawList();
        const auto name = window_names.find(key);
        const ImVec2 at = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
        const bool scrolls_across = window->ScrollbarX;
        // The upper corner is never let below the lower one: an item from 50 to 60 in a clip
        // ending at 40 gives 50 to 50, a width of zero instead of a negative one.
        const ImVec2 clip_min{std::max(box.min.x, window->ClipRect.Min.x), std::max(box.min.y, window->ClipRect.Min.y)};
        const ImVec2 clip_max{std::max(std::min(box.max.x, window->ClipRect.Max.x), clip_min.x),
                              std::max(std::min(box.max.y, window->ClipRect.Max.y), clip_min.y)};
        // Filled by position, so the order must follow RecordedItem's fields. The item is noted
        // before the toolkit judges it, which keeps those it then skips as out of view.
        recorded.push_back({name == window_names.end() ? std::string() : name->second, key, id,
                            box_of(box.min, box.max), box_of(clip_min, clip_max),
                            box_of(at, {at.x + size.x, at.y + size.y}), ImGui::GetScrollY(),
                            ImGui::GetScrollMaxY(), ImGui::GetScrollX(), scrolls_across ? ImGui::GetScrollMaxX() : 0.0f});
    }
    return real_item_add(box, id, nav_box, flags);
}

bool recorded_begin(const char* name, bool* open, ImGuiWindowFlags flags) {
    // The real call comes first, as only then is the new window the current one whose draw list
    // and focus are asked for.
    const bool shown = real_begin(name, open, flags);
    window_names[ImGui::GetWindowDrawList()] = name;
    if (recording && ImGui::IsWindowFocused()) focused = name;
    return shown;
}

bool recorded_begin_child(const char* name, const ImVec2& size, bool border, ImGuiWindowFlags flags) {
    const bool shown = real_begin_child(name, size, border, flags);
    window_names[ImGui::GetWindowDrawList()] = name;
    return shown;
}

namespace kestrion::testing {

ItemRecorder::ItemRecorder() {
    recorded.clear();
    window_names.clear();
    recording = true;
}

// Recording stops before the lists are emptied; later toolkit calls still pass through the
// wrappers.
ItemRecorder::~ItemRecorder() {
    recording = false;
    recorded.clear();
    window_names.clear();
}

// The window names stay, since they belong to windows and not to one frame.
void ItemRecorder::clear() {
    recorded.clear();
    focused.clear();
}

const std::string& ItemRecorder::focused_window() const { return focused; }

const std::vector<RecordedItem>& ItemRecorder::items() const { return recorded; }

}  // namespace kestrion::testing
