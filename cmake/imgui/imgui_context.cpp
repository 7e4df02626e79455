// The per-thread current ImGui context that kestrion_imconfig.h declares.
#include <imgui.h>

thread_local ImGuiContext* kestrion_imgui_context = nullptr;
