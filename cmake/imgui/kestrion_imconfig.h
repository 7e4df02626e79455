#pragma once
// Dear ImGui's build settings, seen by every file that includes imgui.h (the build names this header in
// IMGUI_USER_CONFIG).

// Characters above U+FFFF (emoji, rarer CJK) survive editing and can be drawn.
#define IMGUI_USE_WCHAR32
// One draw list may hold more than 65,536 vertices: a long text no longer aborts the toolkit.
#define ImDrawIdx unsigned int
// Fonts are rasterised by FreeType, which reads colour emoji as well.
#define IMGUI_ENABLE_FREETYPE
// The desktop never uses ImGui's demo window.
#define IMGUI_DISABLE_DEMO_WINDOWS

// The current context is per thread: the font atlas is rebuilt on a worker thread while the window's
// thread draws, and ImGui's allocator counts every allocation into the current context.
struct ImGuiContext;
extern thread_local ImGuiContext* kestrion_imgui_context;
#define GImGui kestrion_imgui_context
